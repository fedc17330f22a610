#include "scanner/anchors.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "scanner/text_classes.h"

namespace scanner::detail {
namespace {

// One literal that marks a possible match: found through the two bytes at `key_offset`, then
// compared whole. The anchor's position is where the literal begins.
struct AnchorLiteral {
  const Pattern* pattern;
  std::string_view literal;
  std::size_t key_offset;
};

// Every match of each rule contains one of its anchors (ignoring case for caseless rules).
const std::array<RuleFilter, kRuleCount> kFilters{{
    {&PRIVATE_KEY, false, StartRule::kNearAnchor, 0, 0},
    {&GITHUB, false, StartRule::kNearAnchor, 0, 0},
    {&GITLAB, false, StartRule::kNearAnchor, 0, 0},
    {&AWS_ACCESS, false, StartRule::kNearAnchor, 0, 0},
    // "aws_secret": the anchor "ecret" begins 1 ("secret"), 4 or 5 ("aws_secret") bytes in.
    {&AWS_SECRET, true, StartRule::kNearAnchor, 5, 1},
    {&SLACK, false, StartRule::kNearAnchor, 0, 0},
    // From "https://discord.com" (19 bytes) to "https://canary.discordapp.com" (29 bytes)
    // before "/api/webhooks/".
    {&DISCORD, false, StartRule::kNearAnchor, 29, 19},
    {&STRIPE, false, StartRule::kNearAnchor, 0, 0},
    {&GOOGLE, false, StartRule::kNearAnchor, 0, 0},
    {&JWT, false, StartRule::kNearAnchor, 0, 0},
    {&BEARER, true, StartRule::kNearAnchor, 0, 0},
    {&SENSITIVE_ENV, true, StartRule::kLineStart, 0, 0},
    // An optional quote before the keyword.
    {&SENSITIVE_PAIR, true, StartRule::kNearAnchor, 1, 0},
    {&CONTEXT_SECRET, true, StartRule::kNearAnchor, 0, 0},
}};

// Caseless literals are written in lower case.
const std::array kAnchors{
    AnchorLiteral{&PRIVATE_KEY, "-----BEGIN ", 4},
    AnchorLiteral{&GITHUB, "github_pat_", 5},
    AnchorLiteral{&GITHUB, "ghp_", 0},
    AnchorLiteral{&GITHUB, "gho_", 0},
    AnchorLiteral{&GITHUB, "ghu_", 0},
    AnchorLiteral{&GITHUB, "ghs_", 0},
    AnchorLiteral{&GITHUB, "ghr_", 0},
    AnchorLiteral{&GITLAB, "glpat-", 4},
    AnchorLiteral{&AWS_ACCESS, "AKIA", 0},
    AnchorLiteral{&AWS_ACCESS, "ASIA", 2},
    AnchorLiteral{&AWS_SECRET, "ecret", 1},
    AnchorLiteral{&SLACK, "xox", 0},
    AnchorLiteral{&DISCORD, "/api/webhooks/", 4},
    AnchorLiteral{&STRIPE, "sk_live_", 1},
    AnchorLiteral{&STRIPE, "sk_test_", 1},
    AnchorLiteral{&STRIPE, "rk_live_", 1},
    AnchorLiteral{&STRIPE, "rk_test_", 1},
    AnchorLiteral{&GOOGLE, "AIza", 2},
    AnchorLiteral{&JWT, "eyJ", 1},
    AnchorLiteral{&BEARER, "bearer", 0},
    AnchorLiteral{&SENSITIVE_ENV, "password", 3},
    AnchorLiteral{&SENSITIVE_ENV, "token", 1},
    AnchorLiteral{&SENSITIVE_ENV, "secret", 2},
    AnchorLiteral{&SENSITIVE_ENV, "api_key", 2},
    AnchorLiteral{&SENSITIVE_ENV, "private_key", 2},
    AnchorLiteral{&SENSITIVE_PAIR, "password", 3},
    AnchorLiteral{&SENSITIVE_PAIR, "passwd", 3},
    AnchorLiteral{&SENSITIVE_PAIR, "token", 1},
    AnchorLiteral{&SENSITIVE_PAIR, "secret", 2},
    AnchorLiteral{&SENSITIVE_PAIR, "api", 0},
    AnchorLiteral{&SENSITIVE_PAIR, "private", 2},
    AnchorLiteral{&CONTEXT_SECRET, "nonce", 2},
    AnchorLiteral{&CONTEXT_SECRET, "credential", 0},
    AnchorLiteral{&CONTEXT_SECRET, "signing", 2},
};

// Two bytes, lower-cased, as one 16-bit key.
uint32_t key_of(const char* two) {
  return uint32_t{kLower[static_cast<uint8_t>(two[0])]} << 8 | kLower[static_cast<uint8_t>(two[1])];
}

// The two bytes at `p` as they lie in memory, read in one load.
uint32_t raw_pair(const uint8_t* p) {
  uint16_t pair;
  std::memcpy(&pair, p, sizeof pair);
  return pair;
}

// A lower-cased byte and, for a letter, its upper-case form.
std::vector<uint8_t> case_variants(uint8_t lower) {
  if (lower >= 'a' && lower <= 'z') return {lower, static_cast<uint8_t>(lower - 'a' + 'A')};
  return {lower};
}

// The kinds of anchor a key can begin, as bits of a mark: those of the caseless rules and the
// others. A search for the rules of one kind passes over the keys of the other in the loop that
// sees every byte, at the cost of one mask.
constexpr uint8_t kCaselessKey = 1;
constexpr uint8_t kExactKey = 2;

uint8_t key_kind(const RuleFilter& filter) { return filter.caseless ? kCaselessKey : kExactKey; }

// The kinds of key that the anchors of `rules` begin.
uint8_t key_kinds(RuleMask rules) {
  uint8_t kinds = 0;
  for (std::size_t r = 0; r < kRuleCount; ++r) {
    if (rules >> r & 1) kinds |= key_kind(kFilters[r]);
  }
  return kinds;
}

// The anchors by their two key bytes: a mark per raw byte pair (every case variant of a key is
// marked, so the text needs no lower-casing) rejects most positions at once, then a short chain
// of literals is compared.
class AnchorIndex {
 public:
  AnchorIndex() {
    heads_.fill(kNone);
    for (std::size_t i = 0; i < kAnchors.size(); ++i) {
      const AnchorLiteral& anchor = kAnchors[i];
      uint32_t key = key_of(anchor.literal.data() + anchor.key_offset);
      next_[i] = heads_[key];
      heads_[key] = static_cast<uint8_t>(i);
      for (std::size_t r = 0; r < kRuleCount; ++r) {
        if (kFilters[r].pattern == anchor.pattern) rule_of_[i] = static_cast<uint8_t>(r);
      }
      for (uint8_t first : case_variants(static_cast<uint8_t>(key >> 8))) {
        for (uint8_t second : case_variants(static_cast<uint8_t>(key & 0xFF))) {
          uint8_t bytes[2] = {first, second};
          marks_[raw_pair(bytes)] |= key_kind(kFilters[rule_of_[i]]);
        }
      }
    }
    // The filter table follows the rule table row by row; anything else is a defective build.
    for (std::size_t r = 0; r < kRuleCount; ++r) {
      if (kFilters[r].pattern != RULES[r].pattern) std::abort();
    }
  }

  // The first position in [from, last) whose byte pair may begin a key of one of `kinds`, or
  // `last`. Kept free of calls and branches within a stride, so that the one loop that sees
  // every byte stays in registers: one byte per pair (not one bit) costs a load, but no shift.
  std::size_t next_candidate(const uint8_t* bytes, std::size_t from, std::size_t last,
                             uint8_t kinds) const {
    const uint8_t* marks = marks_.data();
    std::size_t i = from;
    for (; i + 8 <= last; i += 8) {
      const uint8_t* p = bytes + i;
      uint8_t hit = marks[raw_pair(p)] | marks[raw_pair(p + 1)] | marks[raw_pair(p + 2)] |
                    marks[raw_pair(p + 3)] | marks[raw_pair(p + 4)] | marks[raw_pair(p + 5)] |
                    marks[raw_pair(p + 6)] | marks[raw_pair(p + 7)];
      if (hit & kinds) break;
    }
    for (; i < last; ++i) {
      if (marks[raw_pair(bytes + i)] & kinds) return i;
    }
    return last;
  }

  // Calls found(rule index, anchor position) for every anchor of `rules` whose key bytes are at
  // `key_pos` and whose whole literal is there.
  template <typename Found>
  void verify(std::string_view text, std::size_t key_pos, RuleMask rules, Found&& found) const {
    uint32_t key = key_of(text.data() + key_pos);
    for (uint8_t i = heads_[key]; i != kNone; i = next_[i]) {
      const AnchorLiteral& anchor = kAnchors[i];
      if (!(rules >> rule_of_[i] & 1) || key_pos < anchor.key_offset) continue;
      std::size_t start = key_pos - anchor.key_offset;
      if (text.size() - start < anchor.literal.size()) continue;
      const RuleFilter& filter = kFilters[rule_of_[i]];
      if (literal_at(text, start, anchor.literal, filter.caseless)) {
        found(rule_of_[i], AnchorHit{start, anchor.literal});
      }
    }
  }

 private:
  static constexpr uint8_t kNone = 0xFF;
  static_assert(kAnchors.size() < kNone);

  static bool literal_at(std::string_view text, std::size_t start, std::string_view literal,
                         bool caseless) {
    if (!caseless) return std::memcmp(text.data() + start, literal.data(), literal.size()) == 0;
    for (std::size_t i = 0; i < literal.size(); ++i) {
      if (kLower[static_cast<uint8_t>(text[start + i])] != static_cast<uint8_t>(literal[i])) {
        return false;
      }
    }
    return true;
  }

  std::array<uint8_t, 65536> marks_{};
  std::array<uint8_t, 65536> heads_{};
  std::array<uint8_t, kAnchors.size()> next_{};
  std::array<uint8_t, kAnchors.size()> rule_of_{};
};

const AnchorIndex& anchor_index() {
  static const AnchorIndex index;
  return index;
}

// [A-Za-z0-9._~+/=-]: the characters of a bearer token.
bool is_bearer_byte(std::uint8_t b) {
  return is_alnum_byte(b) || b == '.' || b == '_' || b == '~' || b == '+' || b == '/' || b == '=' ||
         b == '-';
}

// Bit i set when bytes[i] is a token byte.
std::uint64_t token_mask64(const std::uint8_t* bytes) {
#if defined(__SSE2__)
  auto in_range = [](__m128i v, char low, char high) {
    // Unsigned low <= v <= high, as one signed comparison after moving `low` to -128.
    __m128i moved = _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - low)));
    return _mm_cmplt_epi8(moved, _mm_set1_epi8(static_cast<char>(0x80 + (high - low + 1))));
  };
  std::uint64_t mask = 0;
  for (int part = 0; part < 4; ++part) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
    __m128i letter = in_range(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 'z');
    __m128i digit = in_range(v, '0', '9');
    __m128i symbol = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('+')), _mm_cmpeq_epi8(v, _mm_set1_epi8('/'))),
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('=')),
                                  _mm_cmpeq_epi8(v, _mm_set1_epi8('_'))),
                     _mm_cmpeq_epi8(v, _mm_set1_epi8('-'))));
    auto bits = static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, digit), symbol)));
    mask |= static_cast<std::uint64_t>(bits & 0xFFFF) << (16 * part);
  }
  return mask;
#else
  std::uint64_t mask = 0;
  for (int i = 0; i < 64; ++i) mask |= static_cast<std::uint64_t>(kToken[bytes[i]]) << i;
  return mask;
#endif
}

}  // namespace

const RuleFilter& rule_filter(std::size_t rule) { return kFilters[rule]; }

BlockScanner::BlockScanner(std::string_view text, RuleMask rules, bool runs)
    : text_(text),
      bytes_(reinterpret_cast<const std::uint8_t*>(text.data())),
      rules_(rules & kAllRules),
      runs_(runs) {}

void BlockScanner::scan(std::size_t begin, std::size_t end, Block& block) {
  if (rules_ != 0) find_anchors(begin, end, block);
  if (runs_) find_runs(end, block);
}

void BlockScanner::find_anchors(std::size_t begin, std::size_t end, Block& block) {
  const AnchorIndex& index = anchor_index();
  const uint8_t kinds = key_kinds(rules_);
  std::size_t last = std::min(end, text_.size() - 1);
  for (std::size_t i = index.next_candidate(bytes_, begin, last, kinds); i < last;
       i = index.next_candidate(bytes_, i + 1, last, kinds)) {
    index.verify(text_, i, rules_,
                 [&](uint8_t rule, const AnchorHit& hit) { block.anchors[rule].push_back(hit); });
  }
}

// Runs of at least kMinCandidateBytes token bytes that start before `end`, found by probing
// the last byte a run starting at the current position would need: text made of short words
// is crossed a stride at a time.
void BlockScanner::find_runs(std::size_t end, Block& block) {
  const std::size_t size = text_.size();
  // 64 bytes at a time while that many are left: a run of kMinCandidateBytes token bytes shows
  // as that many consecutive set bits in the token masks of the previous and current strides.
  while (chunk_ < end && chunk_ + 64 <= size) {
    std::uint64_t mask = token_mask64(bytes_ + chunk_);
    unsigned __int128 window = static_cast<unsigned __int128>(mask) << 64 | previous_mask_;
    // Bit i survives when bits i - 23 .. i are all set (1 + 2 + 4 + 8 + 8 = 23).
    for (int shift : {1, 2, 4, 8, 8}) window &= window << shift;
    auto ends = static_cast<std::uint64_t>(window >> 64);
    if (ends == 0) {
      previous_mask_ = mask;
      chunk_ += 64;
      continue;
    }
    std::size_t last = chunk_ + static_cast<std::size_t>(__builtin_ctzll(ends));
    std::size_t start = last + 1 - kMinCandidateBytes;
    while (start > floor_ && kToken[bytes_[start - 1]]) --start;
    std::size_t run_end = end_of_run(last + 1);
    block.runs.push_back({start, run_end});
    // The byte at run_end, if any, is not a token byte: no run crosses it.
    floor_ = chunk_ = run_end + 1;
    previous_mask_ = 0;
  }
  if (chunk_ >= end || chunk_ + 64 <= size) return;

  // The last bytes of the text, one probe at a time: probing the last byte a run starting at
  // `start` would need crosses text made of short words a stride at a time. The scan starts at
  // the beginning of the token bytes that reach into this tail.
  std::size_t start = chunk_;
  while (start > floor_ && kToken[bytes_[start - 1]]) --start;
  while (start < end && start + kMinCandidateBytes <= size) {
    std::size_t last = start + kMinCandidateBytes - 1;
    if (!kToken[bytes_[last]]) {
      start = last + 1;
      continue;
    }
    std::size_t first = last;
    while (first > start && kToken[bytes_[first - 1]]) --first;
    if (first > start) {
      start = first;
      continue;
    }
    std::size_t run_end = last + 1;
    while (run_end < size && kToken[bytes_[run_end]]) ++run_end;
    block.runs.push_back({start, run_end});
    start = run_end + 1;
  }
  floor_ = chunk_ = start;
  previous_mask_ = 0;
}

std::size_t BlockScanner::end_of_run(std::size_t pos) const {
  const std::size_t size = text_.size();
  for (; pos + 64 <= size; pos += 64) {
    std::uint64_t others = ~token_mask64(bytes_ + pos);
    if (others != 0) return pos + static_cast<std::size_t>(__builtin_ctzll(others));
  }
  while (pos < size && kToken[bytes_[pos]]) ++pos;
  return pos;
}

bool AnchorTail::may_match(const Pattern* pattern, const AnchorHit& hit) {
  std::size_t after = hit.position + hit.literal.size();
  if (pattern == &JWT) return token_parts_after(hit.position);
  if (pattern == &GITHUB) {
    return hit.literal == "github_pat_" ? boundary_after_run(after, 20, is_name_byte, word_run_)
                                        : boundary_after_run(after, 20, is_alnum_byte, alnum_run_);
  }
  if (pattern == &GITLAB) {
    return boundary_after_run(
        after, 20, [](std::uint8_t b) { return is_name_byte(b) || b == '-'; }, hyphen_run_);
  }
  if (pattern == &SLACK) {
    // After "xox", the type letter and "-".
    return boundary_after_run(
        after + 2, 20, [](std::uint8_t b) { return is_alnum_byte(b) || b == '-'; },
        alnum_hyphen_run_);
  }
  if (pattern == &STRIPE) return boundary_after_run(after, 20, is_alnum_byte, alnum_run_);
  if (pattern == &AWS_ACCESS || pattern == &GOOGLE) {
    // A word boundary before the prefix first: in a run of repeated prefixes only the first
    // has one, and the walk after the prefix is what costs.
    if (is_word_before(text_, hit.position)) return false;
    if (pattern == &GOOGLE) {
      return run_then_boundary(after, 35,
                               [](std::uint8_t b) { return is_name_byte(b) || b == '-'; });
    }
    return run_then_boundary(
        after, 16, [](std::uint8_t b) { return (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9'); });
  }
  if (pattern == &SENSITIVE_PAIR) {
    // The value must open with a quote.
    return hit.literal == "api" || hit.literal == "private" ? key_then_separator(after, true)
                                                            : separator_after(after, true);
  }
  if (pattern == &CONTEXT_SECRET) {
    return hit.literal == "signing" ? key_then_separator(after, false)
                                    : separator_after(after, false);
  }
  if (pattern == &AWS_SECRET) {
    std::size_t p = after;  // after "ecret"
    if (at(p) == '_') ++p;
    if (!word_at(p, "access")) return false;
    p += 6;
    if (at(p) == '_') ++p;
    return word_at(p, "key") && separator_after(p + 3, false);
  }
  if (pattern == &BEARER) {
    // White space, then twenty token characters. The white space after one anchor ends before
    // the next anchor, and only twenty characters are walked after it.
    std::size_t token = skip_maybe_white_space(after);
    return token > after && run_at_least(token, 20, is_bearer_byte);
  }
  if (pattern == &SENSITIVE_ENV) return assignment_after(hit.position);
  return true;
}

bool AnchorTail::word_at(std::size_t p, std::string_view word) const {
  if (p > text_.size() || text_.size() - p < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (kLower[at(p + i)] != static_cast<std::uint8_t>(word[i])) return false;
  }
  return true;
}

bool AnchorTail::key_then_separator(std::size_t p, bool quoted) const {
  if (at(p) == '_' || at(p) == '-') ++p;
  return word_at(p, "key") && separator_after(p + 3, quoted);
}

bool AnchorTail::separator_after(std::size_t p, bool quoted) const {
  if (at(p) == '"' || at(p) == '\'') ++p;
  p = skip_maybe_white_space(p);
  if (at(p) != ':' && at(p) != '=') return false;
  if (!quoted) return true;
  p = skip_maybe_white_space(p + 1);
  return at(p) == '"' || at(p) == '\'';
}

// Every keyword inside one name ends its walk at the same place, so the last answer is kept for
// the anchors still inside that name. The engine would otherwise try every keyword of a long
// name against a value that cannot match, once per line start.
bool AnchorTail::assignment_after(std::size_t anchor) {
  if (anchor < name_end_) return name_answer_;
  std::size_t p = anchor;
  while (p < text_.size() && is_name_byte(at(p))) ++p;
  name_end_ = p;
  p = skip_white_space(p);
  name_answer_ = at(p) == '=' && assignment_value_at(p + 1);
  return name_answer_;
}

bool AnchorTail::assignment_value_at(std::size_t p) const {
  // White space after "=" is taken whole: giving some back cannot make it the first value
  // character, which must not be white space.
  p = skip_white_space(p);
  if (p >= text_.size() || at(p) == '#') return false;
  p = boundary_at_or_after(text_, p + 1);
  for (int more = 0; more < 5; ++more) {
    if (p >= text_.size() || at(p) == '\r' || at(p) == '\n') return false;
    p = boundary_at_or_after(text_, p + 1);
  }
  return true;
}

std::size_t AnchorTail::skip_white_space(std::size_t p) const {
  while (p < text_.size()) {
    if (at(p) < 0x80) {
      if (!is_ascii_white_space(at(p))) break;
      ++p;
    } else {
      if (!is_white_space_at(text_, p)) break;
      p = boundary_at_or_after(text_, p + 1);
    }
  }
  return p;
}

// The token characters exclude ".", so every part of a JWT is a whole run of them and each dot
// sits where a run ends. Every anchor inside one run shares the run's end and what follows it:
// that is settled once, and only the first part's length is left to each anchor.
bool AnchorTail::token_parts_after(std::size_t anchor) {
  std::size_t first = anchor + 3;  // after "eyJ"
  if (anchor >= token_part_end_) {
    std::size_t end = end_of_token_part(first);
    token_part_end_ = end;
    token_rest_answer_ = false;
    if (at(end) == '.') {
      std::size_t second = end + 1;
      std::size_t second_end = end_of_token_part(second);
      if (second_end - second >= 8 && at(second_end) == '.') {
        std::size_t third = second_end + 1;
        std::size_t third_end = end_of_token_part(third);
        token_rest_answer_ = third_end - third >= 8 && boundary_in_last_part(third + 8, third_end);
      }
    }
  }
  return token_rest_answer_ && token_part_end_ - first >= 8;
}

bool AnchorTail::boundary_in_last_part(std::size_t from, std::size_t end) const {
  for (std::size_t p = end; p >= from; --p) {
    if (boundary_at(p, end)) return true;
  }
  return false;
}

// Anchors come in text order, so an anchor whose run starts before the end of the last run
// walked for its class lies inside that run and shares its end and its boundaries.
bool AnchorTail::boundary_after_run(std::size_t after, std::size_t min_length,
                                    bool (*in_class)(std::uint8_t), RunTail& memo) const {
  if (after >= memo.end) {
    std::size_t end = after;
    while (end < text_.size() && in_class(at(end))) ++end;
    memo = RunTail{.end = end};
    for (std::size_t p = end; p > after; --p) {
      if (boundary_at(p, end)) {
        memo.last_boundary = p;
        memo.has_boundary = true;
        break;
      }
    }
  }
  return memo.has_boundary && memo.last_boundary >= after + min_length;
}

bool AnchorTail::run_at_least(std::size_t p, std::size_t length,
                              bool (*in_class)(std::uint8_t)) const {
  if (p > text_.size() || text_.size() - p < length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (!in_class(at(p + i))) return false;
  }
  return true;
}

bool AnchorTail::run_then_boundary(std::size_t p, std::size_t length,
                                   bool (*in_class)(std::uint8_t)) const {
  return run_at_least(p, length, in_class) && boundary_at(p + length, p + length);
}

bool AnchorTail::boundary_at(std::size_t p, std::size_t end) const {
  bool word_after = p < end ? is_name_byte(at(p)) : is_word_at(text_, p);
  return is_name_byte(at(p - 1)) != word_after;
}

std::size_t AnchorTail::end_of_token_part(std::size_t p) const {
  while (p < text_.size() && (is_name_byte(at(p)) || at(p) == '-')) ++p;
  return p;
}

}  // namespace scanner::detail

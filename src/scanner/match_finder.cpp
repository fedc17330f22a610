#include "scanner/match_finder.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "files/errors.h"

namespace scanner {
namespace {

// Where the matches of one rule can start, relative to the literal that every one of its matches
// contains (its anchor).
enum class StartRule {
  kNearAnchor,  // between back_max and back_min bytes before the anchor
  kLineStart,   // at a line start reached from the anchor through a name and white space
};

struct RuleFilter {
  const Pattern* pattern;
  // Caseless rules: their anchors are compared ignoring ASCII case. Two characters outside ASCII
  // fold into ASCII letters (U+017F into s, U+212A into k); a text holding either is searched
  // without a prefilter for these rules.
  bool caseless;
  StartRule start;
  std::size_t back_max;
  std::size_t back_min;
};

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

// The texts are searched in blocks so that the anchors found before they are used stay few.
constexpr std::size_t kBlockBytes = 256 * 1024;
// An entropy candidate is 24 to 256 bytes long and made of token characters only.
constexpr std::size_t kMinCandidateBytes = 24;
constexpr std::size_t kMaxCandidateBytes = 256;

constexpr uint8_t ascii_lower(uint8_t b) { return b >= 'A' && b <= 'Z' ? b | 0x20 : b; }

constexpr bool is_token_byte(uint8_t b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '+' ||
         b == '/' || b == '=' || b == '_' || b == '-';
}

constexpr std::array<uint8_t, 256> make_lower_table() {
  std::array<uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = ascii_lower(static_cast<uint8_t>(b));
  return table;
}

constexpr std::array<bool, 256> make_token_table() {
  std::array<bool, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = is_token_byte(static_cast<uint8_t>(b));
  return table;
}

constexpr auto kLower = make_lower_table();
constexpr auto kToken = make_token_table();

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
      for (uint8_t first : case_variants(static_cast<uint8_t>(key >> 8))) {
        for (uint8_t second : case_variants(static_cast<uint8_t>(key & 0xFF))) {
          uint8_t bytes[2] = {first, second};
          marks_[raw_pair(bytes)] = 1;
        }
      }
      for (std::size_t r = 0; r < kRuleCount; ++r) {
        if (kFilters[r].pattern == anchor.pattern) rule_of_[i] = static_cast<uint8_t>(r);
      }
    }
    // The filter table follows the rule table row by row; anything else is a defective build.
    for (std::size_t r = 0; r < kRuleCount; ++r) {
      if (kFilters[r].pattern != RULES[r].pattern) std::abort();
    }
  }

  // The first position in [from, last) whose byte pair may begin a key, or `last`. Kept free of
  // calls and branches within a stride, so that the one loop that sees every byte stays in
  // registers: one byte per pair (not one bit) costs a load, but no shift.
  std::size_t next_candidate(const uint8_t* bytes, std::size_t from, std::size_t last) const {
    const uint8_t* marks = marks_.data();
    std::size_t i = from;
    for (; i + 8 <= last; i += 8) {
      const uint8_t* p = bytes + i;
      uint8_t hit = marks[raw_pair(p)] | marks[raw_pair(p + 1)] | marks[raw_pair(p + 2)] |
                    marks[raw_pair(p + 3)] | marks[raw_pair(p + 4)] | marks[raw_pair(p + 5)] |
                    marks[raw_pair(p + 6)] | marks[raw_pair(p + 7)];
      if (hit) break;
    }
    for (; i < last; ++i) {
      if (marks[raw_pair(bytes + i)]) return i;
    }
    return last;
  }

  // Calls found(rule index, anchor position) for every anchor whose key bytes are at `key_pos`
  // and whose whole literal is there.
  template <typename Found>
  void verify(std::string_view text, std::size_t key_pos, Found&& found) const {
    uint32_t key = key_of(text.data() + key_pos);
    for (uint8_t i = heads_[key]; i != kNone; i = next_[i]) {
      const AnchorLiteral& anchor = kAnchors[i];
      if (key_pos < anchor.key_offset) continue;
      std::size_t start = key_pos - anchor.key_offset;
      if (text.size() - start < anchor.literal.size()) continue;
      const RuleFilter& filter = kFilters[rule_of_[i]];
      if (literal_at(text, start, anchor.literal, filter.caseless)) found(rule_of_[i], start);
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

bool is_continuation(char c) { return (static_cast<uint8_t>(c) & 0xC0) == 0x80; }

// The first character boundary at or after `pos`.
std::size_t boundary_at_or_after(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_continuation(text[pos])) ++pos;
  return pos;
}

// The start of the character that ends right before `end` (end > 0).
struct PreviousChar {
  std::size_t start;
};

PreviousChar previous_char(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && is_continuation(text[start])) --start;
  return {start};
}

bool is_name_byte(uint8_t b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '_';
}

// Whole-text UTF-8 validation, done once so that every search can skip the engine's own check.
// ASCII, most of any text, is crossed eight bytes at a time.
bool is_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    if (size - i >= 8) {
      uint64_t word;
      std::memcpy(&word, bytes + i, sizeof word);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    if (bytes[i] < 0x80) {
      ++i;
      continue;
    }
    // One multi-byte character; ICU's indices are 32-bit, so decode from a short window.
    std::size_t window = std::min<std::size_t>(4, size - i);
    int32_t offset = 0;
    UChar32 c = 0;
    U8_NEXT(bytes + i, offset, static_cast<int32_t>(window), c);
    if (c < 0) return false;
    i += static_cast<std::size_t>(offset);
  }
  return true;
}

// Character classes asked of the engine itself for characters outside ASCII, so that these
// shortcuts and the patterns agree on every detail of the Unicode tables.
constinit const Pattern kWordCharacter{R"re([\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\p{Join_Control}])re"};
constinit const Pattern kWhiteSpaceCharacter{R"re(\s)re"};

// Whether the character starting at `at` belongs to `set`.
bool engine_class_at(const Pattern& set, std::string_view text, std::size_t at) {
  auto found = set.find(text, at, at);
  return found && found->has_value();
}

bool is_ascii_white_space(uint8_t b) { return b == ' ' || (b >= '\t' && b <= '\r'); }

bool is_alnum_byte(uint8_t b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9');
}

// Unicode word character at `at` (a character start, or the text's end, which is not one).
bool is_word_at(std::string_view text, std::size_t at) {
  if (at >= text.size()) return false;
  auto b = static_cast<uint8_t>(text[at]);
  if (b < 0x80) return is_name_byte(b);
  return engine_class_at(kWordCharacter, text, at);
}

// Unicode word character right before `at`.
bool is_word_before(std::string_view text, std::size_t at) {
  if (at == 0) return false;
  auto b = static_cast<uint8_t>(text[at - 1]);
  if (b < 0x80) return is_name_byte(b);
  return engine_class_at(kWordCharacter, text, previous_char(text, at).start);
}

bool texts_hold_case_folding_outliers(std::string_view text) {
  // U+017F LATIN SMALL LETTER LONG S and U+212A KELVIN SIGN.
  return text.find("\xC5\xBF") != std::string_view::npos ||
         text.find("\xE2\x84\xAA") != std::string_view::npos;
}

// The find-all loop of one pattern, restricted to windows of possible match starts that arrive
// in increasing order. `pos_` is the first offset whose status is still open: every match
// starting before it has been found.
class RuleCursor {
 public:
  RuleCursor(const Pattern& pattern, std::string_view text, std::vector<Span>& out)
      : pattern_(&pattern), text_(text), out_(&out) {}

  std::size_t pos() const { return pos_; }

  // Finds the matches starting in [lo, hi], then marks everything up to `settled` as done.
  tl::expected<void, error::AppError> window(std::size_t lo, std::size_t hi, std::size_t settled) {
    if (hi >= pos_) {
      std::size_t from = boundary_at_or_after(text_, std::max(lo, pos_));
      while (from <= hi) {
        auto found = pattern_->find(text_, from, hi);
        if (!found) return tl::make_unexpected(std::move(found.error()));
        if (!*found) break;
        out_->push_back(**found);
        pos_ = (*found)->end;
        from = pos_;
      }
    }
    advance_to(settled + 1);
    return {};
  }

  // No match can start at or before `settled` beyond those already found.
  void settle(std::size_t settled) { advance_to(settled + 1); }

  // Every remaining match, with no shortcut.
  tl::expected<void, error::AppError> rest() {
    while (pos_ <= text_.size()) {
      auto found = pattern_->find(text_, pos_);
      if (!found) return tl::make_unexpected(std::move(found.error()));
      if (!*found) break;
      out_->push_back(**found);
      pos_ = (*found)->end;
    }
    pos_ = text_.size() + 1;
    return {};
  }

 private:
  void advance_to(std::size_t pos) {
    if (pos > pos_) pos_ = boundary_at_or_after(text_, pos);
  }

  const Pattern* pattern_;
  std::string_view text_;
  std::vector<Span>* out_;
  std::size_t pos_ = 0;
};

// A name assignment can start at a line start before its keyword, reached back over name
// characters and then white space (blank lines included). The window spans the line starts met
// on that walk, which never goes below `floor` (everything before it is settled).
std::optional<std::pair<std::size_t, std::size_t>> line_start_window(std::string_view text,
                                                                     std::size_t anchor,
                                                                     std::size_t floor) {
  std::optional<std::size_t> first;
  std::optional<std::size_t> last;
  auto note = [&](std::size_t p) {
    if (p == 0 || text[p - 1] == '\n') {
      first = p;
      if (!last) last = p;
    }
  };
  std::size_t p = anchor;
  note(p);
  while (p > floor && is_name_byte(static_cast<uint8_t>(text[p - 1]))) note(--p);
  while (p > floor) {
    auto b = static_cast<uint8_t>(text[p - 1]);
    std::size_t previous = b < 0x80 ? p - 1 : previous_char(text, p).start;
    bool white =
        b < 0x80 ? is_ascii_white_space(b) : engine_class_at(kWhiteSpaceCharacter, text, previous);
    if (previous < floor || !white) break;
    p = previous;
    note(p);
  }
  if (!first) return std::nullopt;
  return std::make_pair(*first, *last);
}

struct Block {
  std::array<std::vector<std::size_t>, kRuleCount> anchors;
  // Runs of token bytes long enough to hold an entropy candidate: [start, end).
  std::vector<Span> runs;
};

// Finds, block by block, the anchors of every rule and the runs of token bytes long enough to
// hold an entropy candidate. Both searches carry their state from one block to the next.
class BlockScanner {
 public:
  explicit BlockScanner(std::string_view text)
      : text_(text), bytes_(reinterpret_cast<const uint8_t*>(text.data())) {}

  void scan(std::size_t begin, std::size_t end, Block& block) {
    find_anchors(begin, end, block);
    find_runs(end, block);
  }

 private:
  void find_anchors(std::size_t begin, std::size_t end, Block& block) {
    const AnchorIndex& index = anchor_index();
    std::size_t last = std::min(end, text_.size() - 1);
    for (std::size_t i = index.next_candidate(bytes_, begin, last); i < last;
         i = index.next_candidate(bytes_, i + 1, last)) {
      index.verify(text_, i, [&](uint8_t rule, std::size_t anchor) {
        block.anchors[rule].push_back(anchor);
      });
    }
  }

  // Runs of at least kMinCandidateBytes token bytes that start before `end`, found by probing
  // the last byte a run starting at the current position would need: text made of short words
  // is crossed a stride at a time.
  void find_runs(std::size_t end, Block& block) {
    const std::size_t size = text_.size();
    std::size_t start = run_start_;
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
    run_start_ = start;
  }

  std::string_view text_;
  const uint8_t* bytes_;
  // Where the next run may start: the previous byte, if any, is not a token byte.
  std::size_t run_start_ = 0;
};

// The matches of HIGH_ENTROPY_CANDIDATE inside one run of token bytes, found without the engine:
// a start is an ASCII letter or digit after a non-word character; the match is the longest
// that ends in a letter or digit followed by a non-word character, 24 to 256 bytes long, as
// the greedy pattern would take it. Every byte of a match is a token byte, so a match never
// leaves its run.
void candidates_in_run(std::string_view text, Span run, std::vector<Span>& out) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  std::size_t start = run.start;
  while (start + kMinCandidateBytes <= run.end) {
    bool boundary =
        start == run.start ? !is_word_before(text, start) : !is_name_byte(bytes[start - 1]);
    if (!boundary || !is_alnum_byte(bytes[start])) {
      ++start;
      continue;
    }
    std::size_t end = std::min(start + kMaxCandidateBytes, run.end);
    for (; end >= start + kMinCandidateBytes; --end) {
      if (!is_alnum_byte(bytes[end - 1])) continue;
      bool word_after = end < run.end ? is_name_byte(bytes[end]) : is_word_at(text, end);
      if (!word_after) break;
    }
    if (end < start + kMinCandidateBytes) {
      ++start;
      continue;
    }
    out.push_back({start, end});
    // The byte before the next start must be a non-word one; bytes[end - 1] is a letter or digit.
    start = end + 1;
  }
}

// Cheap tests of what must follow a keyword anchor for a caseless rule to match there: the rest
// of the keyword, then the separator its pattern requires. They only rule out; a window that
// passes still goes to the engine. Used in ASCII-folding mode only, so keywords compare with
// ASCII case folding; a byte outside ASCII may be white space and is skipped.
class KeywordTail {
 public:
  explicit KeywordTail(std::string_view text) : text_(text) {}

  // Whether a match of `pattern` can use the keyword anchored at `anchor`.
  bool may_match(const Pattern* pattern, std::size_t anchor) {
    if (pattern == &SENSITIVE_PAIR) {
      return any_keyword(anchor, {"password", "passwd", "token", "secret"}, separator_after) ||
             keyword_key(anchor, "api") || keyword_key(anchor, "private");
    }
    if (pattern == &CONTEXT_SECRET) {
      return any_keyword(anchor, {"nonce", "credential"}, separator_after) ||
             keyword_key(anchor, "signing");
    }
    if (pattern == &AWS_SECRET) {
      std::size_t p = anchor + 5;  // after "ecret"
      if (at(p) == '_') ++p;
      if (!word_at(p, "access")) return false;
      p += 6;
      if (at(p) == '_') ++p;
      return word_at(p, "key") && separator_after(*this, p + 3);
    }
    if (pattern == &BEARER) {
      uint8_t next = at(anchor + 6);
      return is_ascii_white_space(next) || next >= 0x80;
    }
    if (pattern == &SENSITIVE_ENV) return assignment_after(anchor);
    return true;
  }

 private:
  using Tail = bool (*)(KeywordTail&, std::size_t);

  uint8_t at(std::size_t p) const { return p < text_.size() ? static_cast<uint8_t>(text_[p]) : 0; }

  bool word_at(std::size_t p, std::string_view word) const {
    if (text_.size() - std::min(p, text_.size()) < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (kLower[at(p + i)] != static_cast<uint8_t>(word[i])) return false;
    }
    return true;
  }

  bool any_keyword(std::size_t anchor, std::initializer_list<std::string_view> words, Tail tail) {
    for (std::string_view word : words) {
      if (word_at(anchor, word) && tail(*this, anchor + word.size())) return true;
    }
    return false;
  }

  // "api" or "private", then an optional "_" or "-", then "key" and the separator.
  bool keyword_key(std::size_t anchor, std::string_view word) {
    if (!word_at(anchor, word)) return false;
    std::size_t p = anchor + word.size();
    if (at(p) == '_' || at(p) == '-') ++p;
    return word_at(p, "key") && separator_after(*this, p + 3);
  }

  // An optional quote, white space, then ":" or "=".
  static bool separator_after(KeywordTail& self, std::size_t p) {
    if (self.at(p) == '"' || self.at(p) == '\'') ++p;
    while (p < self.text_.size() && (is_ascii_white_space(self.at(p)) || self.at(p) >= 0x80)) ++p;
    return self.at(p) == ':' || self.at(p) == '=';
  }

  // The rest of a name, white space, then "=". Every keyword inside one name ends its walk at
  // the same place, so the last answer is kept for the anchors still inside that name.
  bool assignment_after(std::size_t anchor) {
    if (anchor < name_end_) return name_answer_;
    std::size_t p = anchor;
    while (p < text_.size() && is_name_byte(at(p))) ++p;
    name_end_ = p;
    while (p < text_.size() && (is_ascii_white_space(at(p)) || at(p) >= 0x80)) ++p;
    name_answer_ = at(p) == '=';
    return name_answer_;
  }

  std::string_view text_;
  std::size_t name_end_ = 0;
  bool name_answer_ = false;
};

tl::expected<void, error::AppError> drain_anchors(const RuleFilter& filter,
                                                  const std::vector<std::size_t>& anchors,
                                                  std::string_view text, RuleCursor& cursor,
                                                  KeywordTail& tails) {
  for (std::size_t anchor : anchors) {
    if (filter.start == StartRule::kLineStart) {
      if (anchor < cursor.pos()) continue;
      if (!tails.may_match(filter.pattern, anchor)) {
        cursor.settle(anchor);
        continue;
      }
      auto window = line_start_window(text, anchor, cursor.pos());
      if (!window) {
        cursor.settle(anchor);
        continue;
      }
      if (auto done = cursor.window(window->first, window->second, anchor); !done) return done;
      continue;
    }
    if (anchor < filter.back_min) continue;
    std::size_t lo = anchor >= filter.back_max ? anchor - filter.back_max : 0;
    std::size_t hi = anchor - filter.back_min;
    if (filter.caseless && hi >= cursor.pos() && !tails.may_match(filter.pattern, anchor)) {
      // Every match that could start in the window would use this anchor's keyword.
      cursor.settle(hi);
      continue;
    }
    if (auto done = cursor.window(lo, hi, hi); !done) return done;
  }
  return {};
}

}  // namespace

tl::expected<std::vector<Span>, error::AppError> find_all(const Pattern& pattern,
                                                          std::string_view text) {
  if (!is_utf8(text)) return tl::make_unexpected(files::not_utf8_error());
  std::vector<Span> spans;
  RuleCursor cursor(pattern, text, spans);
  if (auto done = cursor.rest(); !done) return tl::make_unexpected(std::move(done.error()));
  return spans;
}

tl::expected<RuleMatches, error::AppError> find_rule_matches(std::string_view text) {
  if (!is_utf8(text)) return tl::make_unexpected(files::not_utf8_error());
  RuleMatches matches;
  bool plain_caseless = texts_hold_case_folding_outliers(text);
  std::vector<RuleCursor> cursors;
  cursors.reserve(kRuleCount);
  for (std::size_t r = 0; r < kRuleCount; ++r) {
    cursors.emplace_back(*kFilters[r].pattern, text, matches.by_rule[r]);
  }

  std::vector<KeywordTail> tails(kRuleCount, KeywordTail(text));
  BlockScanner scanner(text);
  Block block;
  for (std::size_t begin = 0; begin < text.size(); begin += kBlockBytes) {
    std::size_t end = std::min(text.size(), begin + kBlockBytes);
    for (auto& anchors : block.anchors) anchors.clear();
    block.runs.clear();
    scanner.scan(begin, end, block);
    for (std::size_t r = 0; r < kRuleCount; ++r) {
      if (plain_caseless && kFilters[r].caseless) continue;
      if (auto done = drain_anchors(kFilters[r], block.anchors[r], text, cursors[r], tails[r]);
          !done) {
        return tl::make_unexpected(std::move(done.error()));
      }
    }
    for (const Span& run : block.runs) candidates_in_run(text, run, matches.candidates);
  }
  if (plain_caseless) {
    for (std::size_t r = 0; r < kRuleCount; ++r) {
      if (!kFilters[r].caseless) continue;
      if (auto done = cursors[r].rest(); !done) return tl::make_unexpected(std::move(done.error()));
    }
  }
  return matches;
}

}  // namespace scanner

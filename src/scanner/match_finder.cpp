#include "scanner/match_finder.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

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

// One literal that marks a possible match: found through the three bytes at `key_offset`, then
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
    AnchorLiteral{&PRIVATE_KEY, "-----BEGIN ", 5},
    AnchorLiteral{&GITHUB, "github_pat_", 0},
    AnchorLiteral{&GITHUB, "ghp_", 0},
    AnchorLiteral{&GITHUB, "gho_", 0},
    AnchorLiteral{&GITHUB, "ghu_", 0},
    AnchorLiteral{&GITHUB, "ghs_", 0},
    AnchorLiteral{&GITHUB, "ghr_", 0},
    AnchorLiteral{&GITLAB, "glpat-", 0},
    AnchorLiteral{&AWS_ACCESS, "AKIA", 0},
    AnchorLiteral{&AWS_ACCESS, "ASIA", 0},
    AnchorLiteral{&AWS_SECRET, "ecret", 0},
    AnchorLiteral{&SLACK, "xox", 0},
    AnchorLiteral{&DISCORD, "/api/webhooks/", 5},
    AnchorLiteral{&STRIPE, "sk_live_", 0},
    AnchorLiteral{&STRIPE, "sk_test_", 0},
    AnchorLiteral{&STRIPE, "rk_live_", 0},
    AnchorLiteral{&STRIPE, "rk_test_", 0},
    AnchorLiteral{&GOOGLE, "AIza", 0},
    AnchorLiteral{&JWT, "eyJ", 0},
    AnchorLiteral{&BEARER, "bearer", 0},
    AnchorLiteral{&SENSITIVE_ENV, "password", 0},
    AnchorLiteral{&SENSITIVE_ENV, "token", 0},
    AnchorLiteral{&SENSITIVE_ENV, "secret", 0},
    AnchorLiteral{&SENSITIVE_ENV, "api_key", 0},
    AnchorLiteral{&SENSITIVE_ENV, "private_key", 0},
    AnchorLiteral{&SENSITIVE_PAIR, "password", 0},
    AnchorLiteral{&SENSITIVE_PAIR, "passwd", 0},
    AnchorLiteral{&SENSITIVE_PAIR, "token", 0},
    AnchorLiteral{&SENSITIVE_PAIR, "secret", 0},
    AnchorLiteral{&SENSITIVE_PAIR, "api", 0},
    AnchorLiteral{&SENSITIVE_PAIR, "private", 0},
    AnchorLiteral{&CONTEXT_SECRET, "nonce", 0},
    AnchorLiteral{&CONTEXT_SECRET, "credential", 0},
    AnchorLiteral{&CONTEXT_SECRET, "signing", 0},
};

// The texts are searched in blocks so that the anchors found before they are used stay few.
constexpr std::size_t kBlockBytes = 256 * 1024;
// An entropy candidate is at least this long and made of token characters only.
constexpr std::size_t kMinCandidateBytes = 24;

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

uint32_t key_of(const char* three) {
  return uint32_t{kLower[static_cast<uint8_t>(three[0])]} << 16 |
         uint32_t{kLower[static_cast<uint8_t>(three[1])]} << 8 |
         kLower[static_cast<uint8_t>(three[2])];
}

uint32_t hash_key(uint32_t key) { return (key * 0x9E3779B1u) >> 16; }

// The anchors by the hash of their three key bytes (lower-cased): a bit per hash to reject
// most positions at once, then a short chain of literals to compare.
class AnchorIndex {
 public:
  AnchorIndex() {
    heads_.fill(kNone);
    for (std::size_t i = 0; i < kAnchors.size(); ++i) {
      const AnchorLiteral& anchor = kAnchors[i];
      uint32_t key = key_of(anchor.literal.data() + anchor.key_offset);
      uint32_t slot = hash_key(key);
      keys_[i] = key;
      next_[i] = heads_[slot];
      heads_[slot] = static_cast<uint8_t>(i);
      bits_[slot >> 6] |= uint64_t{1} << (slot & 63);
      for (std::size_t r = 0; r < kRuleCount; ++r) {
        if (kFilters[r].pattern == anchor.pattern) rule_of_[i] = static_cast<uint8_t>(r);
      }
    }
    // The filter table follows the rule table row by row; anything else is a defective build.
    for (std::size_t r = 0; r < kRuleCount; ++r) {
      if (kFilters[r].pattern != RULES[r].pattern) std::abort();
    }
  }

  bool may_hold(uint32_t key) const {
    uint32_t slot = hash_key(key);
    return (bits_[slot >> 6] >> (slot & 63)) & 1;
  }

  // Calls found(rule index, anchor position) for every anchor whose key bytes are `key` at
  // `key_pos` and whose whole literal is there.
  template <typename Found>
  void verify(std::string_view text, std::size_t key_pos, uint32_t key, Found&& found) const {
    for (uint8_t i = heads_[hash_key(key)]; i != kNone; i = next_[i]) {
      if (keys_[i] != key) continue;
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

  std::array<uint64_t, 1024> bits_{};
  std::array<uint8_t, 65536> heads_{};
  std::array<uint32_t, kAnchors.size()> keys_{};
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

// The character that ends right before `end` (end > floor): its start and code point.
struct PreviousChar {
  std::size_t start;
  UChar32 code_point;
};

PreviousChar previous_char(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && is_continuation(text[start])) --start;
  UChar32 code_point = static_cast<uint8_t>(text[start]);
  std::size_t length = end - start;
  if (length > 1) {
    code_point &= 0x7F >> length;
    for (std::size_t i = start + 1; i < end; ++i) {
      code_point = code_point << 6 | (static_cast<uint8_t>(text[i]) & 0x3F);
    }
  }
  return {start, code_point};
}

bool is_name_byte(uint8_t b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '_';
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
    PreviousChar previous = previous_char(text, p);
    if (previous.start < floor || !u_hasBinaryProperty(previous.code_point, UCHAR_WHITE_SPACE)) {
      break;
    }
    p = previous.start;
    note(p);
  }
  if (!first) return std::nullopt;
  return std::make_pair(*first, *last);
}

struct Block {
  std::array<std::vector<std::size_t>, kRuleCount> anchors;
  // Windows of possible entropy candidate starts: runs of token bytes.
  std::vector<std::pair<std::size_t, std::size_t>> runs;
};

// One pass over [begin, end) that finds the anchors of every rule and the runs of token bytes.
// The rolling key and the open run carry over from the previous block.
class BlockScanner {
 public:
  explicit BlockScanner(std::string_view text) : text_(text) {}

  void scan(std::size_t begin, std::size_t end, Block& block) {
    const AnchorIndex& index = anchor_index();
    const auto* bytes = reinterpret_cast<const uint8_t*>(text_.data());
    for (std::size_t i = begin; i < end; ++i) {
      uint8_t b = bytes[i];
      key_ = (key_ << 8 | kLower[b]) & 0xFFFFFF;
      if (kToken[b]) {
        if (!in_run_) {
          in_run_ = true;
          run_start_ = i;
        }
      } else if (in_run_) {
        close_run(i, block);
      }
      if (i >= 2 && index.may_hold(key_)) {
        index.verify(text_, i - 2, key_, [&](uint8_t rule, std::size_t anchor) {
          block.anchors[rule].push_back(anchor);
        });
      }
    }
    if (end == text_.size() && in_run_) close_run(end, block);
  }

 private:
  void close_run(std::size_t end, Block& block) {
    in_run_ = false;
    if (end - run_start_ >= kMinCandidateBytes) {
      block.runs.emplace_back(run_start_, end - kMinCandidateBytes);
    }
  }

  std::string_view text_;
  uint32_t key_ = 0;
  bool in_run_ = false;
  std::size_t run_start_ = 0;
};

tl::expected<void, error::AppError> drain_anchors(const RuleFilter& filter,
                                                  const std::vector<std::size_t>& anchors,
                                                  std::string_view text, RuleCursor& cursor) {
  for (std::size_t anchor : anchors) {
    if (filter.start == StartRule::kLineStart) {
      if (anchor < cursor.pos()) continue;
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
    if (auto done = cursor.window(lo, hi, hi); !done) return done;
  }
  return {};
}

}  // namespace

tl::expected<std::vector<Span>, error::AppError> find_all(const Pattern& pattern,
                                                          std::string_view text) {
  std::vector<Span> spans;
  RuleCursor cursor(pattern, text, spans);
  if (auto done = cursor.rest(); !done) return tl::make_unexpected(std::move(done.error()));
  return spans;
}

tl::expected<RuleMatches, error::AppError> find_rule_matches(std::string_view text) {
  RuleMatches matches;
  bool plain_caseless = texts_hold_case_folding_outliers(text);
  std::vector<RuleCursor> cursors;
  cursors.reserve(kRuleCount);
  for (std::size_t r = 0; r < kRuleCount; ++r) {
    cursors.emplace_back(*kFilters[r].pattern, text, matches.by_rule[r]);
  }
  RuleCursor candidates(HIGH_ENTROPY_CANDIDATE, text, matches.candidates);

  BlockScanner scanner(text);
  Block block;
  for (std::size_t begin = 0; begin < text.size(); begin += kBlockBytes) {
    std::size_t end = std::min(text.size(), begin + kBlockBytes);
    for (auto& anchors : block.anchors) anchors.clear();
    block.runs.clear();
    scanner.scan(begin, end, block);
    for (std::size_t r = 0; r < kRuleCount; ++r) {
      if (plain_caseless && kFilters[r].caseless) continue;
      if (auto done = drain_anchors(kFilters[r], block.anchors[r], text, cursors[r]); !done) {
        return tl::make_unexpected(std::move(done.error()));
      }
    }
    for (auto [lo, hi] : block.runs) {
      if (auto done = candidates.window(lo, hi, hi); !done) {
        return tl::make_unexpected(std::move(done.error()));
      }
    }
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

#include "scanner/match_finder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "files/errors.h"
#include "files/large_pages.h"
#include "files/utf8.h"
#include "scanner/anchors.h"
#include "scanner/text_classes.h"

namespace scanner {
namespace {

using namespace detail;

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
  while (p > floor && is_name_byte(static_cast<std::uint8_t>(text[p - 1]))) note(--p);
  while (p > floor) {
    std::size_t previous = previous_char_start(text, p);
    if (previous < floor || !is_white_space_at(text, previous)) break;
    p = previous;
    note(p);
  }
  if (!first) return std::nullopt;
  return std::make_pair(*first, *last);
}

// Whether the walk of line_start_window can leave `anchor` at all: not when the character before
// it is ASCII and neither a name character nor white space, as for a keyword inside a value
// ("password=password="). One byte settles such an anchor before the walk over its name.
bool may_follow_line_start(std::string_view text, std::size_t anchor) {
  if (anchor == 0) return true;
  auto before = static_cast<std::uint8_t>(text[anchor - 1]);
  return before >= 0x80 || is_name_byte(before) || is_ascii_white_space(before);
}

// The matches of HIGH_ENTROPY_CANDIDATE inside one run of token bytes, found without the engine:
// a start is an ASCII letter or digit after a non-word character; the match is the longest
// that ends in a letter or digit followed by a non-word character, 24 to 256 bytes long, as
// the greedy pattern would take it. Every byte of a match is a token byte, so a match never
// leaves its run.
void candidates_in_run(std::string_view text, Span run, std::vector<Span>& out) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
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

tl::expected<void, error::AppError> drain_anchors(const RuleFilter& filter,
                                                  const std::vector<AnchorHit>& anchors,
                                                  std::string_view text, RuleCursor& cursor,
                                                  AnchorTail& tails) {
  for (const AnchorHit& hit : anchors) {
    std::size_t anchor = hit.position;
    if (filter.start == StartRule::kLineStart) {
      if (anchor < cursor.pos()) continue;
      if (!may_follow_line_start(text, anchor) || !tails.may_match(filter.pattern, hit)) {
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
    if (hi >= cursor.pos() && !tails.may_match(filter.pattern, hit)) {
      // Every match that could start in the window would use this anchor.
      cursor.settle(hi);
      continue;
    }
    if (auto done = cursor.window(lo, hi, hi); !done) return done;
  }
  return {};
}

// Which of the searches one pass over a text makes.
struct Selection {
  bool caseless_rules;
  bool other_rules;
  bool candidates;
};

// The matches of the selected rules and, when asked, the entropy candidates of `text`, found
// block by block so that each block's anchors are drained while still few.
tl::expected<void, error::AppError> search(std::string_view text, Selection selection,
                                           RuleMatches& matches) {
  std::vector<RuleCursor> cursors;
  cursors.reserve(kRuleCount);
  for (std::size_t r = 0; r < kRuleCount; ++r) {
    cursors.emplace_back(*rule_filter(r).pattern, text, matches.by_rule[r]);
  }
  auto selected = [&](std::size_t r) {
    return rule_filter(r).caseless ? selection.caseless_rules : selection.other_rules;
  };
  RuleMask rules = 0;
  for (std::size_t r = 0; r < kRuleCount; ++r) {
    if (selected(r)) rules |= RuleMask{1} << r;
  }
  std::vector<AnchorTail> tails(kRuleCount, AnchorTail(text));
  BlockScanner scanner(text, rules, selection.candidates);
  Block block;
  for (std::size_t begin = 0; begin < text.size(); begin += kBlockBytes) {
    std::size_t end = std::min(text.size(), begin + kBlockBytes);
    for (auto& anchors : block.anchors) anchors.clear();
    block.runs.clear();
    scanner.scan(begin, end, block);
    for (std::size_t r = 0; r < kRuleCount; ++r) {
      if (!selected(r)) continue;
      if (auto done = drain_anchors(rule_filter(r), block.anchors[r], text, cursors[r], tails[r]);
          !done) {
        return done;
      }
    }
    for (const Span& run : block.runs) candidates_in_run(text, run, matches.candidates);
  }
  return {};
}

// A text with the two characters outside ASCII that fold into ASCII letters (U+017F long s,
// U+212A Kelvin sign) replaced by those letters. The caseless patterns treat each outlier and
// its letter alike (same case folding, both alphabetic, neither white space), so their matches
// in the folded text are, character for character, their matches in the original; only byte
// offsets move, and original_offset() moves them back.
class FoldedText {
 public:
  // The stretches between outliers are copied whole. Each outlier's lead byte is looked for
  // from where its last search stopped, so the text is crossed once per lead byte however
  // often other characters share those lead bytes.
  explicit FoldedText(std::string_view text) {
    folded_.reserve(text.size());
    files::advise_large_pages(folded_);
    std::size_t copied = 0;
    std::size_t next_long_s = find_byte(text, 0, kLongS[0]);
    std::size_t next_kelvin = find_byte(text, 0, kKelvin[0]);
    for (std::size_t at; (at = std::min(next_long_s, next_kelvin)) < text.size();) {
      std::string_view rest = text.substr(at);
      if (rest.starts_with(kLongS)) {
        fold(text, copied, at, 's', kLongS.size());
      } else if (rest.starts_with(kKelvin)) {
        fold(text, copied, at, 'k', kKelvin.size());
      }
      if (at == next_long_s) {
        next_long_s = find_byte(text, at + 1, kLongS[0]);
      } else {
        next_kelvin = find_byte(text, at + 1, kKelvin[0]);
      }
    }
    folded_.append(text.substr(copied));
  }

  std::string_view text() const { return folded_; }

  // The offset in the original text of offset `p` of the folded one (a character boundary).
  std::size_t original_offset(std::size_t p) const {
    // The last outlier that ends at or before p.
    auto after =
        std::upper_bound(shifts_.begin(), shifts_.end(), p,
                         [](std::size_t offset, const Shift& s) { return offset < s.end; });
    return after == shifts_.begin() ? p : p + std::prev(after)->extra;
  }

 private:
  static constexpr std::string_view kLongS = "\xC5\xBF";
  static constexpr std::string_view kKelvin = "\xE2\x84\xAA";

  // The first position at or after `from` that holds `byte`, or the end of the text.
  static std::size_t find_byte(std::string_view text, std::size_t from, char byte) {
    const void* found = std::memchr(text.data() + from, byte, text.size() - from);
    return found == nullptr
               ? text.size()
               : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
  }

  // Copies what lies between the last outlier and the one of `width` bytes at `at`, then that
  // outlier's letter.
  void fold(std::string_view text, std::size_t& copied, std::size_t at, char letter,
            std::size_t width) {
    folded_.append(text.substr(copied, at - copied));
    folded_ += letter;
    shifts_.push_back({folded_.size(), (shifts_.empty() ? 0 : shifts_.back().extra) + width - 1});
    copied = at + width;
  }

  // Where an outlier ends in the folded text, and the bytes saved by every outlier up to it.
  struct Shift {
    std::size_t end;
    std::size_t extra;
  };

  std::string folded_;
  std::vector<Shift> shifts_;
};

}  // namespace

tl::expected<std::vector<Span>, error::AppError> find_all(const Pattern& pattern,
                                                          std::string_view text) {
  if (!files::utf8::is_valid(text)) return tl::make_unexpected(files::not_utf8_error());
  std::vector<Span> spans;
  RuleCursor cursor(pattern, text, spans);
  if (auto done = cursor.rest(); !done) return tl::make_unexpected(std::move(done.error()));
  return spans;
}

tl::expected<RuleMatches, error::AppError> find_rule_matches(std::string_view text) {
  if (!files::utf8::is_valid(text)) return tl::make_unexpected(files::not_utf8_error());
  RuleMatches matches;
  bool outliers = holds_case_folding_outliers(text);
  Selection selection{.caseless_rules = !outliers, .other_rules = true, .candidates = true};
  if (auto done = search(text, selection, matches); !done) {
    return tl::make_unexpected(std::move(done.error()));
  }
  if (!outliers) return matches;

  // The keyword prefilter compares ASCII bytes, so the caseless rules search the folded text.
  FoldedText folded(text);
  RuleMatches caseless;
  Selection only_caseless{.caseless_rules = true, .other_rules = false, .candidates = false};
  if (auto done = search(folded.text(), only_caseless, caseless); !done) {
    return tl::make_unexpected(std::move(done.error()));
  }
  for (std::size_t r = 0; r < kRuleCount; ++r) {
    if (!rule_filter(r).caseless) continue;
    for (Span span : caseless.by_rule[r]) {
      matches.by_rule[r].push_back(
          {folded.original_offset(span.start), folded.original_offset(span.end)});
    }
  }
  return matches;
}

}  // namespace scanner

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "scanner/pattern.h"
#include "scanner/rules.h"
#include "scanner/text_classes.h"

// Where the rules of the table can match, found without the regex engine: every match of a rule
// contains one of a few literals (its anchors: a vendor prefix, a keyword), and every entropy
// candidate lies in a run of token bytes. The engine then runs only in small windows around
// those places.
namespace scanner::detail {

// Where the matches of one rule can start, relative to the literal that every one of its matches
// contains (its anchor).
enum class StartRule {
  kNearAnchor,  // between back_max and back_min bytes before the anchor
  kLineStart,   // at a line start reached from the anchor through a name and white space
};

struct RuleFilter {
  const Pattern* pattern;
  // Caseless rules: their anchors are compared ignoring ASCII case. Two characters outside ASCII
  // fold into ASCII letters (U+017F into s, U+212A into k); for a text holding either, these
  // rules search a copy with both replaced by their letters.
  bool caseless;
  StartRule start;
  std::size_t back_max;
  std::size_t back_min;
};

// The filter of RULES[rule].
const RuleFilter& rule_filter(std::size_t rule);

// Texts are searched in blocks so that the anchors found before they are used stay few.
inline constexpr std::size_t kBlockBytes = 256 * 1024;
// An entropy candidate is 24 to 256 bytes long and made of token bytes only.
inline constexpr std::size_t kMinCandidateBytes = 24;
inline constexpr std::size_t kMaxCandidateBytes = 256;

// One anchor found in the text: where its literal begins, and which literal it is.
struct AnchorHit {
  std::size_t position;
  std::string_view literal;
};

// What one block of text holds.
struct Block {
  // anchors[rule]: the rule's anchors, in text order.
  std::array<std::vector<AnchorHit>, kRuleCount> anchors;
  // Runs of token bytes long enough to hold an entropy candidate: [start, end).
  std::vector<Span> runs;
};

// A set of rules of the table: bit r stands for RULES[r].
using RuleMask = std::uint32_t;
static_assert(kRuleCount <= 32);
inline constexpr RuleMask kAllRules = (RuleMask{1} << kRuleCount) - 1;

// Finds, block by block, the anchors of the rules in `rules` and, when `runs` is set, the runs
// of token bytes long enough to hold an entropy candidate; a search that will not use the
// anchors of some rules or the runs does not pay for them. Both searches carry their state from
// one block to the next, so the blocks must come in order.
class BlockScanner {
 public:
  BlockScanner(std::string_view text, RuleMask rules, bool runs);

  // Fills `block` (which the caller empties) with what starts in [begin, end): the anchors of
  // the chosen rules only, and runs only when asked for.
  void scan(std::size_t begin, std::size_t end, Block& block);

 private:
  void find_anchors(std::size_t begin, std::size_t end, Block& block);
  void find_runs(std::size_t end, Block& block);
  // The first byte at or after `pos` that is not a token byte, or the end of the text.
  std::size_t end_of_run(std::size_t pos) const;

  std::string_view text_;
  const std::uint8_t* bytes_;
  RuleMask rules_;
  bool runs_;
  // The run search: the next stride to look at, the token mask of the 64 bytes before it (0
  // where those bytes may not count, as after a run), and the floor below which no run extends.
  std::size_t chunk_ = 0;
  std::uint64_t previous_mask_ = 0;
  std::size_t floor_ = 0;
};

// Cheap tests of what must follow an anchor for its rule to match there: for the caseless rules
// the rest of the keyword, then the separator (and for a quoted pair, the opening quote; for an
// assignment, the value) the pattern requires; for JWT the dots and parts after the first run of
// token characters; for the vendor tokens a word boundary far enough into the run after the
// prefix (right after it, for a fixed length). They only rule out; an anchor that passes still
// goes to the engine. Each test settles a run of characters once for every anchor inside it, or
// walks a fixed length, so that a text made of one anchor repeated costs time linear in its size
// rather than a walk to the end of the run per anchor. Keywords compare with ASCII case folding,
// so the texts must hold no case-folding outliers.
class AnchorTail {
 public:
  explicit AnchorTail(std::string_view text) : text_(text) {}

  // Whether a match of `pattern` can use the anchor found at `hit`. Anchors come in text order.
  bool may_match(const Pattern* pattern, const AnchorHit& hit);

 private:
  std::uint8_t at(std::size_t p) const {
    return p < text_.size() ? static_cast<std::uint8_t>(text_[p]) : 0;
  }
  bool word_at(std::size_t p, std::string_view word) const;
  // An optional "_" or "-", "key", then the separator (and, when `quoted`, the opening quote).
  bool key_then_separator(std::size_t p, bool quoted) const;
  // An optional quote, white space, then ":" or "="; when `quoted`, then white space and the
  // quote that opens the value.
  bool separator_after(std::size_t p, bool quoted) const;
  // The first position at or after `p` that is neither ASCII white space nor outside ASCII: the
  // white space outside ASCII is not told apart from other characters there, so these walks may
  // only go too far, which can only let an anchor through.
  std::size_t skip_maybe_white_space(std::size_t p) const {
    while (p < text_.size() && (is_ascii_white_space(at(p)) || at(p) >= 0x80)) ++p;
    return p;
  }
  // The rest of a name, white space, "=", white space and a value the assignment accepts.
  bool assignment_after(std::size_t anchor);
  // A value of an assignment from `p`: white space, then a character other than "#", then five
  // more before the line ends.
  bool assignment_value_at(std::size_t p) const;
  // The first position at or after `p` that is not white space.
  std::size_t skip_white_space(std::size_t p) const;
  // After "eyJ" at `anchor`: token characters, ".", eight or more token characters, ".", and a
  // last part with a word boundary eight or more characters in.
  bool token_parts_after(std::size_t anchor);
  // Whether the run of token characters [begin, end) has a word boundary at or after `from`.
  bool boundary_in_last_part(std::size_t from, std::size_t end) const;
  // The end of the run of JWT token characters ([A-Za-z0-9_-]) that starts at `p`.
  std::size_t end_of_token_part(std::size_t p) const;

  // A run of one class of characters after an anchor, and the last word boundary inside it or
  // at its end: the same for every anchor inside the run.
  struct RunTail {
    std::size_t end = 0;
    std::size_t last_boundary = 0;
    bool has_boundary = false;
  };
  // Whether the run of `in_class` characters from `after` reaches a word boundary at least
  // `min_length` characters in, as "[class]{n,}\b" needs.
  bool boundary_after_run(std::size_t after, std::size_t min_length, bool (*in_class)(std::uint8_t),
                          RunTail& memo) const;
  // Whether `length` characters of `in_class` follow from `p`, as "[class]{n,}" needs; only those
  // are walked.
  bool run_at_least(std::size_t p, std::size_t length, bool (*in_class)(std::uint8_t)) const;
  // Whether `length` characters of `in_class` follow from `p` with a word boundary after them, as
  // "[class]{n}\b" needs. The length is fixed, so the walk is short for any anchor.
  bool run_then_boundary(std::size_t p, std::size_t length, bool (*in_class)(std::uint8_t)) const;
  // Whether a word boundary lies at `p` inside or at the end `end` of an ASCII run.
  bool boundary_at(std::size_t p, std::size_t end) const;

  std::string_view text_;
  // The end of the last name walked for an assignment, and whether an accepted value followed.
  std::size_t name_end_ = 0;
  bool name_answer_ = false;
  // The end of the last first part walked for a JWT, and whether the rest after it can match.
  std::size_t token_part_end_ = 0;
  bool token_rest_answer_ = false;
  // One per class of the vendor tokens that end in a word boundary.
  RunTail word_run_;          // [A-Za-z0-9_]
  RunTail alnum_run_;         // [A-Za-z0-9]
  RunTail hyphen_run_;        // [A-Za-z0-9_-]
  RunTail alnum_hyphen_run_;  // [A-Za-z0-9-]
};

}  // namespace scanner::detail

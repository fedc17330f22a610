#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "scanner/pattern.h"
#include "scanner/rules.h"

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
  // fold into ASCII letters (U+017F into s, U+212A into k); a text holding either is searched
  // without a prefilter for these rules.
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

// Finds, block by block, the anchors of every rule and the runs of token bytes long enough to
// hold an entropy candidate. Both searches carry their state from one block to the next, so the
// blocks must come in order.
class BlockScanner {
 public:
  explicit BlockScanner(std::string_view text);

  // Fills `block` (which the caller empties) with what starts in [begin, end).
  void scan(std::size_t begin, std::size_t end, Block& block);

 private:
  void find_anchors(std::size_t begin, std::size_t end, Block& block);
  void find_runs(std::size_t end, Block& block);
  // The first byte at or after `pos` that is not a token byte, or the end of the text.
  std::size_t end_of_run(std::size_t pos) const;

  std::string_view text_;
  const std::uint8_t* bytes_;
  // The run search: the next stride to look at, the token mask of the 64 bytes before it (0
  // where those bytes may not count, as after a run), and the floor below which no run extends.
  std::size_t chunk_ = 0;
  std::uint64_t previous_mask_ = 0;
  std::size_t floor_ = 0;
};

// Cheap tests of what must follow a keyword anchor for a caseless rule to match there: the rest
// of the keyword, then the separator its pattern requires. They only rule out; a window that
// passes still goes to the engine. Valid only for texts without case-folding outliers, as
// keywords compare with ASCII case folding; a byte outside ASCII may be white space and is
// skipped.
class KeywordTail {
 public:
  explicit KeywordTail(std::string_view text) : text_(text) {}

  // Whether a match of `pattern` can use the keyword found at `hit`.
  bool may_match(const Pattern* pattern, const AnchorHit& hit);

 private:
  std::uint8_t at(std::size_t p) const {
    return p < text_.size() ? static_cast<std::uint8_t>(text_[p]) : 0;
  }
  bool word_at(std::size_t p, std::string_view word) const;
  // An optional "_" or "-", "key", then the separator.
  bool key_then_separator(std::size_t p) const;
  // An optional quote, white space, then ":" or "=".
  bool separator_after(std::size_t p) const;
  // The rest of a name, white space, then "=".
  bool assignment_after(std::size_t anchor);

  std::string_view text_;
  // The end of the last name walked for an assignment, and whether "=" followed it.
  std::size_t name_end_ = 0;
  bool name_answer_ = false;
};

}  // namespace scanner::detail

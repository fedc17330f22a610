#pragma once

#include <array>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "error/app_error.h"
#include "scanner/pattern.h"
#include "scanner/rules.h"

namespace scanner {

// Every match of every rule of the table, and every entropy candidate, in one text.
struct RuleMatches {
  // by_rule[i]: the successive non-overlapping matches of RULES[i], in text order.
  std::array<std::vector<Span>, kRuleCount> by_rule;
  // The successive matches of HIGH_ENTROPY_CANDIDATE, in text order, before any filtering.
  std::vector<Span> candidates;
};

// The matches of each rule and of the entropy candidate pattern in `text`. The result is exactly
// what a find-all loop of each pattern over the whole text gives; the engine only runs where a
// match can start: at the literal every match of a rule contains (a vendor prefix, a keyword) or
// inside runs of token characters long enough for a candidate. Fails with NOT_UTF8 when `text` is
// not UTF-8, and with SCAN_FAILED when the engine gives up on the text (match, depth or stack
// limit).
tl::expected<RuleMatches, error::AppError> find_rule_matches(std::string_view text);

// The successive non-overlapping matches of `pattern` over the whole of `text`, with no
// shortcut: the plain find-all loop. Fails like find_rule_matches.
tl::expected<std::vector<Span>, error::AppError> find_all(const Pattern& pattern,
                                                          std::string_view text);

}  // namespace scanner

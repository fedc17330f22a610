#pragma once

#include <array>
#include <string_view>

#include "models/scan.h"
#include "scanner/pattern.h"

// The built-in secret rules. The table and its patterns are constants of the program: nothing
// configures, extends or reorders them. Scanning walks the table in order, and when two rules
// match exactly the same span the earlier rule's finding is the one kept, so the order is part
// of the behaviour.
namespace scanner {

extern const Pattern PRIVATE_KEY;
extern const Pattern GITHUB;
extern const Pattern GITLAB;
extern const Pattern AWS_ACCESS;
extern const Pattern AWS_SECRET;
extern const Pattern SLACK;
extern const Pattern DISCORD;
extern const Pattern STRIPE;
extern const Pattern GOOGLE;
extern const Pattern JWT;
extern const Pattern BEARER;
extern const Pattern SENSITIVE_ENV;
extern const Pattern SENSITIVE_PAIR;
extern const Pattern CONTEXT_SECRET;
// Proposes the tokens that the entropy test judges; not a rule of the table.
extern const Pattern HIGH_ENTROPY_CANDIDATE;

struct Rule {
  std::string_view id;
  const Pattern* pattern;
  // "[REDACTED:" + id + "]".
  std::string_view replacement;
  models::ScanSeverity severity;
};

inline constexpr std::size_t kRuleCount = 14;

// The ordered rule table.
extern const std::array<Rule, kRuleCount> RULES;

// The entropy pass's finding kind.
inline constexpr std::string_view kHighEntropyRuleId = "HIGH_ENTROPY";
inline constexpr std::string_view kHighEntropyReplacement = "[REDACTED:HIGH_ENTROPY]";

}  // namespace scanner

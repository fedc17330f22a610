#include "scanner/redact.h"

#include <algorithm>
#include <unordered_set>

#include "error/codes.h"

#include "scanner/content_scan.h"
#include "scanner/match_finder.h"
#include "scanner/rules.h"

namespace scanner {
namespace {

struct Replacement {
  Span span;
  std::string_view marker;
};

}  // namespace

tl::expected<std::string, error::AppError> redact_content(
    std::string_view text, std::string_view file_name, std::string_view draft_id,
    const std::vector<models::ScanFinding>& selected) {
  std::unordered_set<std::string> ids;
  for (const models::ScanFinding& finding : selected) ids.insert(finding.id);
  if (ids.empty()) return std::string(text);

  auto matches = find_rule_matches(text);
  if (!matches) return tl::make_unexpected(std::move(matches.error()));
  std::vector<Replacement> replacements;
  auto select = [&](std::string_view rule_id, std::string_view marker, const Span& span) {
    if (ids.contains(finding_id(draft_id, file_name, rule_id, span.start, span.end))) {
      replacements.push_back({span, marker});
    }
  };
  for (std::size_t r = 0; r < kRuleCount; ++r) {
    for (const Span& span : matches->by_rule[r]) select(RULES[r].id, RULES[r].replacement, span);
  }
  // A candidate that overlaps a rule match never became a finding, so its id is never selected;
  // the entropy test alone decides here.
  for (const Span& span : matches->candidates) {
    if (is_high_entropy(text.substr(span.start, span.end - span.start))) {
      select(kHighEntropyRuleId, kHighEntropyReplacement, span);
    }
  }

  std::stable_sort(
      replacements.begin(), replacements.end(),
      [](const Replacement& a, const Replacement& b) { return a.span.start < b.span.start; });
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t i = 0; i < replacements.size();) {
    // One group: this span and every later one that starts inside the group so far.
    Span group = replacements[i].span;
    std::string_view marker = replacements[i].marker;
    for (++i; i < replacements.size() && replacements[i].span.start < group.end; ++i) {
      group.end = std::max(group.end, replacements[i].span.end);
    }
    out.append(text.substr(copied, group.start - copied));
    out.append(marker);
    copied = group.end;
  }
  out.append(text.substr(copied));
  return out;
}

tl::expected<void, error::AppError> require_acknowledgement(const models::ScanResult& result,
                                                            bool acknowledged) {
  auto blocking = std::find_if(result.findings.begin(), result.findings.end(), [](const auto& f) {
    return f.severity == models::ScanSeverity::high || f.severity == models::ScanSeverity::critical;
  });
  if (blocking == result.findings.end() || acknowledged) return {};
  return tl::make_unexpected(
      error::AppError(error::codes::kSecretAckRequired,
                      "Review and acknowledge high-confidence secret findings before sharing."));
}

}  // namespace scanner

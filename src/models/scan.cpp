/*
 * Turns scan findings and results into JSON objects whose keys follow the order of the
 * assignments. Writing a result converts its findings one by one through the finding writer.
 */
#include "models/scan.h"

namespace models {
namespace {

// Both branches are wrapped in Json because the conditional needs one common type.
Json optional_number(const std::optional<std::uint64_t>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

// The enum value is the index, so the texts must stay in declaration order: critical is 3, the
// last entry.
std::string_view to_string(ScanSeverity severity) {
  static constexpr std::string_view kTexts[] = {"low", "medium", "high", "critical"};
  return kTexts[static_cast<std::size_t>(severity)];
}

void to_json(Json& out, const ScanFinding& finding) {
  out = Json::object();
  out["id"] = finding.id;
  out["ruleId"] = finding.rule_id;
  // Goes through the enum's to_json template, giving "high" rather than 2.
  out["severity"] = finding.severity;
  out["fileName"] = finding.file_name;
  out["line"] = optional_number(finding.line);
  out["column"] = optional_number(finding.column);
  out["redactedMatch"] = finding.redacted_match;
  out["message"] = finding.message;
  out["canRedact"] = finding.can_redact;
}

void to_json(Json& out, const ScanResult& result) {
  out = Json::object();
  out["scannedFiles"] = result.scanned_files;
  out["skippedFiles"] = result.skipped_files;
  out["scannedBytes"] = result.scanned_bytes;
  out["findings"] = result.findings;
  out["durationMs"] = result.duration_ms;
  out["limitations"] = result.limitations;
}

}  // namespace models

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/json_text.h"

namespace models {

// Severity of a finding; the declaration order orders them (low < critical).
enum class ScanSeverity { low, medium, high, critical };

std::string_view to_string(ScanSeverity severity);  // "low", "medium", "high", "critical"
// A template like nlohmann's own enum conversion, but more specialised, so every JSON type
// writes the text and none falls back to the enum's number.
template <class BasicJson>
void to_json(BasicJson& out, ScanSeverity severity) {
  out = to_string(severity);
}

// One secret found by the scanner. Written only, inside a scan result.
struct ScanFinding {
  std::string id{};  // 64 lower-case hexadecimal digits
  std::string rule_id{};
  ScanSeverity severity = ScanSeverity::low;
  std::string file_name{};                // file or archive member
  std::optional<std::uint64_t> line{};    // 1-based
  std::optional<std::uint64_t> column{};  // 1-based
  std::string redacted_match{};
  std::string message{};
  bool can_redact = false;
  // Byte offsets of the match in the scanned text (end exclusive). Never written: they order
  // and de-duplicate findings and locate the text redaction replaces.
  std::uint64_t start = 0;
  std::uint64_t end = 0;

  friend bool operator==(const ScanFinding&, const ScanFinding&) = default;
};

// {"id","ruleId","severity","fileName","line","column","redactedMatch","message","canRedact"}.
void to_json(Json& out, const ScanFinding& finding);

// The outcome of scanning one draft. Written only.
struct ScanResult {
  std::uint64_t scanned_files = 0;
  std::uint64_t skipped_files = 0;
  std::uint64_t scanned_bytes = 0;
  std::vector<ScanFinding> findings{};
  std::uint64_t duration_ms = 0;
  std::vector<std::string> limitations{};  // sentences naming what the scan skipped

  friend bool operator==(const ScanResult&, const ScanResult&) = default;
};

// {"scannedFiles","skippedFiles","scannedBytes","findings","durationMs","limitations"}.
void to_json(Json& out, const ScanResult& result);

}  // namespace models

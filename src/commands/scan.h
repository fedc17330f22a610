#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "commands/scan_answer.h"
#include "error/app_error.h"
#include "models/draft.h"
#include "models/json_text.h"
#include "models/scan.h"
#include "state/app_state.h"

namespace commands {

// Scans a copy of the draft with no lock held, reading inside archives when the "scanArchives"
// setting is on. Scans whatever "scannerEnabled" says: whether to scan is the caller's choice.
// Blocking.
tl::expected<models::ScanResult, error::AppError> scan_draft(const state::AppState& state,
                                                             const std::string& draft_id);

// Makes a redacted copy of the draft from the selected findings, holding the drafts lock for the
// whole redaction. Blocking.
tl::expected<models::Draft, error::AppError> redact_draft(
    const state::AppState& state, const std::string& draft_id,
    const std::vector<std::string>& finding_ids);

// A copy of a stored draft, taken under the drafts lock ("DRAFT_NOT_FOUND" when absent).
tl::expected<models::StoredDraft, error::AppError> copy_draft(const state::AppState& state,
                                                              const std::string& draft_id);

// The saved settings, read under the database lock.
tl::expected<models::AppSettings, error::AppError> load_settings(const state::AppState& state);

}  // namespace commands

namespace models {

// The dispatcher writes every answer with models::to_json_text; this overload, which it sees
// through this header, gives the scan's answer the streaming writer.
inline std::string to_json_text(const ScanResult& result) {
  return commands::scan_result_json(result);
}

}  // namespace models

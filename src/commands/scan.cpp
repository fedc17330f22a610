#include "commands/scan.h"

#include "commands/command_error.h"
#include "scanner/draft_scan.h"

namespace commands {

tl::expected<models::StoredDraft, error::AppError> copy_draft(const state::AppState& state,
                                                              const std::string& draft_id) {
  auto drafts = state->drafts.lock();
  if (!drafts) return tl::make_unexpected(lock_error(drafts.error()));
  return (*drafts)->get(draft_id);
}

tl::expected<models::AppSettings, error::AppError> load_settings(const state::AppState& state) {
  auto database = state->database.lock();
  if (!database) return tl::make_unexpected(lock_error(database.error()));
  return (*database)->load_settings();
}

tl::expected<models::ScanResult, error::AppError> scan_draft(const state::AppState& state,
                                                             const std::string& draft_id) {
  auto draft = copy_draft(state, draft_id);
  if (!draft) return tl::make_unexpected(std::move(draft).error());
  auto settings = load_settings(state);
  if (!settings) return tl::make_unexpected(std::move(settings).error());
  return scanner::scan_stored_with_archives(*draft, settings->scan_archives);
}

tl::expected<models::Draft, error::AppError> redact_draft(
    const state::AppState& state, const std::string& draft_id,
    const std::vector<std::string>& finding_ids) {
  auto drafts = state->drafts.lock();
  if (!drafts) return tl::make_unexpected(lock_error(drafts.error()));
  return (*drafts)->redact(draft_id, finding_ids);
}

}  // namespace commands

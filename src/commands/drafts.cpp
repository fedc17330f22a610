/*
 * Forwards draft creation to the store behind the state's drafts mutex. Both functions lock, turn
 * a failed lock into the state-lock error and pass on the store's own result, errors included.
 */
#include "commands/drafts.h"

#include <filesystem>

#include "commands/command_error.h"

namespace commands {

tl::expected<models::Draft, error::AppError> create_draft_from_text(
    const state::AppState& state, const std::string& text,
    const std::optional<std::string>& suggested_name) {
  auto drafts = state->drafts.lock();
  if (!drafts) return tl::make_unexpected(lock_error(drafts.error()));
  return (*drafts)->create_from_text(text, suggested_name);
}

tl::expected<models::Draft, error::AppError> create_draft_from_paths(
    const state::AppState& state, const std::vector<std::string>& paths) {
  auto drafts = state->drafts.lock();
  if (!drafts) return tl::make_unexpected(lock_error(drafts.error()));
  // Converts the strings to paths; the guard is released after the result is built.
  return (*drafts)->create_from_paths(
      std::vector<std::filesystem::path>(paths.begin(), paths.end()));
}

}  // namespace commands

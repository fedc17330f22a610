/*
 * Changes the remote copy of a history row and then records the change locally. Both commands read
 * the row under a short database lock, call the upload service with no lock held, and lock again
 * to store the outcome. A remote failure returns early, so the row changes only after the service
 * succeeded.
 */
#include "commands/links.h"

#include "commands/command_error.h"

namespace commands {
namespace {

// Returns the row by value; the guard ends with this function, which keeps the database free
// during the network call.
tl::expected<models::HistoryItem, error::AppError> read_row(const state::AppState& state,
                                                            const std::string& history_id) {
  auto database = state->database.lock();
  if (!database) return tl::make_unexpected(lock_error(database.error()));
  return (*database)->history_item(history_id);
}

error::AppError remote_deleted() {
  return error::AppError("REMOTE_DELETED", "A deleted remote object cannot receive a new link.");
}

}  // namespace

tl::expected<void, error::AppError> delete_remote(const state::AppState& state,
                                                  const std::string& history_id) {
  auto row = read_row(state, history_id);
  if (!row) return tl::make_unexpected(std::move(row).error());
  if (row->deleted_at) return {};

  if (auto removed = state->upload_service->remove(*row); !removed) {
    return tl::make_unexpected(std::move(removed).error());
  }
  auto database = state->database.lock();
  if (!database) return tl::make_unexpected(lock_error(database.error()));
  return (*database)->mark_history_deleted(history_id);
}

tl::expected<models::UploadResult, error::AppError> regenerate_link(const state::AppState& state,
                                                                    const std::string& history_id,
                                                                    std::uint64_t ttl_seconds) {
  auto row = read_row(state, history_id);
  if (!row) return tl::make_unexpected(std::move(row).error());
  // Checked before the service is asked, so a deleted row causes no request.
  if (row->deleted_at) return tl::make_unexpected(remote_deleted());

  auto renewed = state->upload_service->renew(*row, ttl_seconds);
  if (!renewed) return tl::make_unexpected(std::move(renewed).error());
  {
    // The inner scope releases the lock before the result is built.
    auto database = state->database.lock();
    if (!database) return tl::make_unexpected(lock_error(database.error()));
    if (auto updated = (*database)->update_history_link(history_id, renewed->expires_at);
        !updated) {
      return tl::make_unexpected(std::move(updated).error());
    }
  }
  // The expiry is moved out only here, after the database update has read it. It is the service's
  // value, not one computed from ttl_seconds.
  return models::UploadResult{history_id,
                              row->service,
                              /*fallback_used=*/false,
                              row->remote_id,
                              std::move(renewed->share_url),
                              std::move(renewed->expires_at)};
}

}  // namespace commands

#pragma once

#include <cstdint>
#include <string>

#include <tl/expected.hpp>

#include "error/app_error.h"
#include "models/upload.h"
#include "state/app_state.h"

namespace commands {

// Deletes the remote copy of a history row, then marks the row deleted. A row already marked
// deleted is a success without any request. A failed remote deletion leaves the row unchanged.
// Blocking: waits for the network on the calling worker, with no lock held meanwhile.
tl::expected<void, error::AppError> delete_remote(const state::AppState& state,
                                                  const std::string& history_id);

// Gives the share link of a history row a new lifetime (clamped by the service) and stores the
// new expiry. A deleted row is refused with "REMOTE_DELETED". Blocking, like delete_remote.
tl::expected<models::UploadResult, error::AppError> regenerate_link(const state::AppState& state,
                                                                    const std::string& history_id,
                                                                    std::uint64_t ttl_seconds);

}  // namespace commands

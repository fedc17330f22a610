#pragma once

#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "app/app_handle.h"
#include "error/app_error.h"
#include "files/draft_store.h"
#include "models/upload.h"
#include "state/app_state.h"
#include "upload/upload_input.h"

namespace commands {

// History titles keep at most this many characters (Unicode scalar values).
inline constexpr std::size_t kHistoryTitleChars = 180;

// The upload pipeline, from a draft to a share link:
//   copy the draft; read the settings; when the scanner is on, scan the copy (no lock held) and
//   refuse unacknowledged high or critical findings ("SECRET_ACK_REQUIRED"); pack the draft
//   under the drafts lock; register a job and its cancellation token; upload with fallback,
//   reporting "upload-progress" to every window; write the history row.
// Whatever happens once the job exists, the packed temporary copy is removed and the job is
// dropped before returning. A failed or cancelled upload writes no history row.
// Blocking: it runs on a runtime worker and waits for the network there.
tl::expected<models::UploadResult, error::AppError> perform_upload(app::AppHandlePtr app,
                                                                   const state::AppState& state,
                                                                   models::UploadRequest request);

// The upload input for one job: the prepared file's facts, the request's title and description
// untouched, and its lifetime clamped to one hour .. seven days.
upload::UploadInput upload_input(const std::string& job_id, const files::PreparedFile& prepared,
                                 const models::UploadRequest& request);

// Fires the token of a running upload. Unknown or finished jobs are a success that does nothing;
// the command does not wait for the upload to stop.
tl::expected<void, error::AppError> cancel_upload(const state::AppState& state,
                                                  const std::string& job_id);

// The title as stored in the history: white space trimmed at both ends, then cut to its first
// kHistoryTitleChars characters.
std::string history_title(std::string_view title);

}  // namespace commands

/*
 * Carries a draft from the store to an upload service and records the outcome in the history. An
 * upload copies the draft, scans it if the settings ask for that, packs it, registers a
 * cancellation token under a new job id, sends the file and inserts a history row. The drafts, job
 * and database locks are each taken for a short step and released before the transfer or after it,
 * so a cancel request can reach the job map while the upload runs.
 */
#include "commands/upload.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "commands/command_error.h"
#include "commands/scan.h"
#include "models/history_item.h"
#include "scanner/draft_scan.h"
#include "scanner/redact.h"
#include "upload/progress_sink.h"
#include "util/timestamp.h"
#include "util/uuid.h"

namespace commands {
namespace {

// One registered upload: its job entry and its packed copy. finish() removes both and reports a
// poisoned job map; if it is never reached (an exception on the way), the destructor still
// removes what it can.
class UploadJob {
 public:
  UploadJob(state::AppState state, std::string id, files::PreparedFile prepared)
      : state_(std::move(state)), id_(std::move(id)), prepared_(std::move(prepared)) {}
  // A copy would run the destructor too, deleting the packed file and the job entry while the
  // upload still needs them.
  UploadJob(const UploadJob&) = delete;
  UploadJob& operator=(const UploadJob&) = delete;
  ~UploadJob() {
    if (!finished_) (void)finish();
  }

  tl::expected<void, error::AppError> finish() {
    // Set before anything can fail, so the destructor does not repeat the cleanup after an error
    // return.
    finished_ = true;
    // Done before taking the lock: a poisoned job map then costs only the map entry, and the
    // packed file is still removed.
    remove_packed_copy(prepared_);
    auto jobs = state_->upload_jobs.lock();
    if (!jobs) return tl::make_unexpected(lock_error(jobs.error()));
    (*jobs)->erase(id_);
    return {};
  }

  // A packed copy lives alone in a temporary folder of the draft store; the user's own file
  // (a single-file draft sent as it is) is never touched.
  static void remove_packed_copy(const files::PreparedFile& prepared) {
    // The removal below takes the whole parent folder, which for a file that is not temporary
    // would be the user's own folder.
    if (!prepared.temporary) return;
    std::error_code ignored;
    std::filesystem::remove_all(prepared.path.parent_path(), ignored);
  }

 private:
  state::AppState state_;
  std::string id_;
  files::PreparedFile prepared_;
  bool finished_ = false;
};

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the character at `at`; a byte that starts no valid sequence counts as one character
// of its own, so any input splits somewhere sensible.
std::pair<char32_t, std::size_t> decode(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  // The count of leading one bits gives the length: 110 means two bytes, 1110 three, 11110 four. A
  // continuation byte or any other lead gives 0 and is treated as invalid below.
  std::size_t length = lead < 0x80           ? 1
                       : (lead >> 5) == 0x6  ? 2
                       : (lead >> 4) == 0xE  ? 3
                       : (lead >> 3) == 0x1E ? 4
                                             : 0;
  // Also catches a sequence cut off by the end of the text, before the loop could read past it.
  // U+FFFD is not white space, so trimming keeps such bytes.
  if (length == 0 || at + length > text.size()) return {0xFFFD, 1};
  // The mask keeps the lead's payload bits. For C3 A9 the length is 2, the mask 0x1F and the value
  // 3; the loop then makes (3 << 6) | 0x29 = 0xE9.
  char32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {0xFFFD, 1};
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  return {value, length};
}

// Uploads first and writes the history row only on success, so a failed or cancelled transfer
// leaves no row. The database lock is taken after the transfer, not held across it.
tl::expected<models::UploadResult, error::AppError> upload_and_record(
    const state::AppState& state, upload::UploadInput input, upload::ProgressSink sink,
    runtime::CancellationToken token, const models::UploadRequest& request) {
  auto outcome = state->upload_service->upload(std::move(input), std::move(sink), std::move(token));
  if (!outcome) return tl::make_unexpected(std::move(outcome).error());

  models::HistoryItem row;
  row.id = util::new_uuid_v4();
  row.title = history_title(request.title);
  row.service = outcome->service;
  row.credential_scope = outcome->credential_scope;
  row.legacy_service = std::nullopt;
  row.remote_id = outcome->remote_id;
  row.object_key = outcome->object_key;
  row.size = outcome->size;
  row.mime_type = outcome->mime_type;
  row.created_at = util::now_rfc3339_utc();
  row.expires_at = outcome->expires_at;
  row.deleted_at = std::nullopt;
  row.status = "available";
  {
    auto database = state->database.lock();
    if (!database) return tl::make_unexpected(lock_error(database.error()));
    if (auto inserted = (*database)->insert_history(row); !inserted) {
      return tl::make_unexpected(std::move(inserted).error());
    }
  }
  // The row has its own copies of these fields and is already stored, so the outcome can be moved
  // from. The first field is the history row's id, not the job id.
  return models::UploadResult{row.id,
                              outcome->service,
                              outcome->fallback_used,
                              std::move(outcome->remote_id),
                              std::move(outcome->share_url),
                              std::move(outcome->expires_at)};
}

}  // namespace

// Trims white space at both ends, then keeps at most kHistoryTitleChars characters. The limit
// counts decoded characters, not bytes, so the cut never splits a valid UTF-8 sequence. A title of
// nothing but white space becomes empty.
std::string history_title(std::string_view title) {
  std::size_t begin = 0;
  std::size_t end = title.size();
  while (begin < end) {
    auto [c, length] = decode(title, begin);
    if (!is_white_space(c)) break;
    begin += length;
  }
  // Trailing white space: find the end of the last character that is not white space.
  std::size_t last_kept = begin;
  // Scans forward because characters vary in length. For " a b " begin is 1 and last_kept moves to
  // 2 after "a" and to 4 after "b"; the last space leaves it there, giving "a b".
  for (std::size_t at = begin; at < end;) {
    auto [c, length] = decode(title, at);
    at += length;
    if (!is_white_space(c)) last_kept = at;
  }
  end = last_kept;
  std::size_t cut = begin;
  for (std::size_t count = 0; cut < end && count < kHistoryTitleChars; ++count) {
    cut += decode(title, cut).second;
  }
  return std::string(title.substr(begin, cut - begin));
}

upload::UploadInput upload_input(const std::string& job_id, const files::PreparedFile& prepared,
                                 const models::UploadRequest& request) {
  upload::UploadInput input;
  input.job_id = job_id;
  input.path = prepared.path;
  input.file_name = prepared.file_name;
  input.content_type = prepared.content_type;
  input.size = prepared.size;
  input.identity = prepared.identity;
  input.title = request.title;
  input.description = request.description;
  // The requested lifetime passes through the clamp here, so the service is not handed the raw
  // value.
  input.lifetime_seconds = upload::clamp_lifetime(request.ttl_seconds);
  return input;
}

// Runs the whole upload and returns once it has ended. The steps that can refuse it, loading the
// settings and scanning, come before packing, so a refusal leaves no packed copy or job entry to
// clean up.
tl::expected<models::UploadResult, error::AppError> perform_upload(app::AppHandlePtr app,
                                                                   const state::AppState& state,
                                                                   models::UploadRequest request) {
  auto draft = copy_draft(state, request.draft_id);
  if (!draft) return tl::make_unexpected(std::move(draft).error());
  auto settings = load_settings(state);
  if (!settings) return tl::make_unexpected(std::move(settings).error());

  if (settings->scanner_enabled) {
    auto scan = scanner::scan_stored_with_archives(*draft, settings->scan_archives);
    if (!scan) return tl::make_unexpected(std::move(scan).error());
    // Stops the upload when the scan's result needs an acknowledgement that the request does not
    // carry. With the scanner switched off, neither the scan nor this check runs.
    if (auto gate = scanner::require_acknowledgement(*scan, request.acknowledge_findings); !gate) {
      return tl::make_unexpected(std::move(gate).error());
    }
  }

  std::optional<files::PreparedFile> prepared;
  {
    auto drafts = state->drafts.lock();
    if (!drafts) return tl::make_unexpected(lock_error(drafts.error()));
    auto packed = (*drafts)->prepare_file(*draft);
    if (!packed) return tl::make_unexpected(std::move(packed).error());
    prepared = std::move(*packed);
  }

  std::string job_id = util::new_uuid_v4();
  runtime::CancellationToken token;
  {
    auto jobs = state->upload_jobs.lock();
    if (!jobs) {
      // Nobody will upload this copy: do not leave the user's content lying in the cache.
      UploadJob::remove_packed_copy(*prepared);
      return tl::make_unexpected(lock_error(jobs.error()));
    }
    (**jobs).insert_or_assign(job_id, token);
  }
  // From here on the cleanup belongs to this object, which also covers an exception thrown during
  // the upload.
  UploadJob job(state, job_id, *prepared);

  auto input = upload_input(job_id, *prepared, request);
  auto result = upload_and_record(state, std::move(input),
                                  upload::ProgressSink::for_app(std::move(app)), token, request);
  // Finishing explicitly lets a poisoned job map be reported; that error replaces the upload's own
  // result, even a successful one.
  if (auto finished = job.finish(); !finished)
    return tl::make_unexpected(std::move(finished).error());
  return result;
}

tl::expected<void, error::AppError> cancel_upload(const state::AppState& state,
                                                  const std::string& job_id) {
  std::optional<runtime::CancellationToken> token;
  {
    auto jobs = state->upload_jobs.lock();
    if (!jobs) return tl::make_unexpected(lock_error(jobs.error()));
    // An unknown id is no error: the upload may have finished and removed its entry already, and
    // the call then succeeds without doing anything.
    if (auto found = (*jobs)->find(job_id); found != (*jobs)->end()) token = found->second;
  }
  // Fired after the lock is released: waking the upload never happens under the job map.
  if (token) token->cancel();
  return {};
}

}  // namespace commands

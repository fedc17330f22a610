#pragma once

#include <memory>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "error/app_error.h"
#include "models/history_item.h"
#include "runtime/cancellation.h"
#include "secrets/credential_store.h"
#include "upload/gofile.h"
#include "upload/progress_sink.h"
#include "upload/tolvane.h"
#include "upload/upload_input.h"

namespace upload {

// The credential scope of GoFile fallback uploads.
inline constexpr std::string_view kGoFileScope = "gofile-fallback";

// The two upload services as one: Tolvane Drop first, GoFile when Tolvane Drop is out of
// reach. One instance serves the process; it never changes after creation, so concurrent
// uploads, renewals and deletions share it without a lock. Every call blocks its thread.
class UploadService {
 public:
  struct Hosts {
    tolvane::Hosts tolvane;
    gofile::Hosts gofile;
  };

  static tl::expected<UploadService, error::AppError> create(
      std::shared_ptr<secrets::CredentialStore> store, Hosts hosts = {},
      http::Settings settings = {});
  UploadService(tolvane::TolvaneClient tolvane, gofile::GoFileClient gofile)
      : tolvane_(std::move(tolvane)), gofile_(std::move(gofile)) {}

  // Uploads through Tolvane Drop; on TOLVANE_NETWORK, TOLVANE_UNAVAILABLE, TOLVANE_RATE_LIMIT,
  // TOLVANE_AUTH_UNAVAILABLE or TOLVANE_STORAGE_UNAVAILABLE, and unless the job was cancelled,
  // announces the fallback and uploads to GoFile. When both fail the error is
  // UPLOAD_SERVICES_UNAVAILABLE (a cancellation during the fallback included), with both
  // errors' texts as internal cause. Any other Tolvane error is returned as it is.
  tl::expected<UploadOutcome, error::AppError> upload(UploadInput input, ProgressSink progress,
                                                      runtime::CancellationToken cancel) const;

  // A new link for a history row: Tolvane rows are renewed at the service (lifetime clamped),
  // GoFile rows get their share page again without a request (no expiry), legacy rows are
  // refused.
  tl::expected<tolvane::RenewedLink, error::AppError> renew(const models::HistoryItem& item,
                                                            std::uint64_t lifetime_seconds) const;

  // Deletes a history row's remote copy (and, for GoFile, its stored guest token); legacy rows
  // are refused. An already deleted copy counts as deleted.
  tl::expected<void, error::AppError> remove(const models::HistoryItem& item) const;

  const tolvane::TolvaneClient& tolvane() const { return tolvane_; }
  const gofile::GoFileClient& gofile() const { return gofile_; }

 private:
  tolvane::TolvaneClient tolvane_;
  gofile::GoFileClient gofile_;
};

}  // namespace upload

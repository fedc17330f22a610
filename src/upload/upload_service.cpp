/*
 * Joins two upload clients behind one set of calls, with a strict order between them. An upload
 * checks the prepared file first, then goes to Tolvane Drop, and reaches GoFile only after one of
 * the listed errors and without a cancellation. Renewals and deletions do not try one service
 * after the other: the service stored in the history row picks the client. A GoFile failure during
 * an upload is merged with the Tolvane one, unless the file itself could not be read.
 */
#include "upload/upload_service.h"

#include <algorithm>
#include <array>

#include "error/codes.h"
#include "upload/file_body.h"
#include "upload/upload_errors.h"

namespace upload {
namespace {

using error::AppError;
namespace codes = error::codes;

// Tolvane Drop errors that mean "out of reach", after which GoFile is tried.
bool falls_back(const AppError& failure) {
  static constexpr std::array<error::Code, 5> kFallbackCodes = {
      codes::kTolvaneNetwork, codes::kTolvaneUnavailable, codes::kTolvaneRateLimit,
      codes::kTolvaneAuthUnavailable, codes::kTolvaneStorageUnavailable};
  return std::any_of(kFallbackCodes.begin(), kFallbackCodes.end(),
                     [&](error::Code code) { return code == failure.code().text(); });
}

AppError legacy_error(const char* message) {
  return AppError(codes::kLegacyUploadUnsupported, message);
}

}  // namespace

tl::expected<UploadService, AppError> UploadService::create(
    std::shared_ptr<secrets::CredentialStore> store, Hosts hosts, http::Settings settings) {
  // The store and settings are moved only into the second client; moving the store here would
  // leave GoFile with an empty pointer.
  auto tolvane = tolvane::TolvaneClient::create(store, std::move(hosts.tolvane), settings);
  if (!tolvane) return tl::make_unexpected(tolvane.error());
  auto gofile = gofile::GoFileClient::create(std::string(kGoFileScope), std::move(store),
                                             std::move(hosts.gofile), std::move(settings));
  if (!gofile) return tl::make_unexpected(gofile.error());
  return UploadService(std::move(*tolvane), std::move(*gofile));
}

tl::expected<UploadOutcome, AppError> UploadService::upload(
    UploadInput input, ProgressSink progress, runtime::CancellationToken cancel) const {
  // A file that is not (or no longer) the one prepared fails before any service is asked.
  if (auto file = FileBody::open(input.path, input.size, input.identity, nullptr); !file) {
    return tl::make_unexpected(file_read_error(std::move(file).error()));
  }
  // Nothing is moved into this call, because a fallback still needs the input, sink and token.
  auto primary = tolvane_.upload(input, progress, cancel);
  if (primary) return primary;
  // A cancellation seen here keeps the Tolvane error, so a stopped job never starts a second
  // transfer.
  if (!falls_back(primary.error()) || cancel.is_cancelled()) return primary;

  // The count returns to 0 since GoFile receives the whole file again.
  progress(
      {input.job_id, "uploading", 0, input.size, "Tolvane Drop indisponible · secours GoFile…"});
  auto fallback = gofile_.upload(std::move(input), std::move(progress), std::move(cancel));
  if (fallback) return fallback;
  // The file changed while GoFile read it: neither service is to blame.
  if (codes::kFileReadError == fallback.error().code().text()) return fallback;
  return tl::make_unexpected(
      AppError(codes::kUploadServicesUnavailable,
               "Tolvane Drop et le secours GoFile sont temporairement indisponibles.")
          .internal_cause("tolvane=" + primary.error().to_string() +
                          "; gofile=" + fallback.error().to_string()));
}

tl::expected<tolvane::RenewedLink, AppError> UploadService::renew(
    const models::HistoryItem& item, std::uint64_t lifetime_seconds) const {
  switch (item.service) {
    case models::UploadServiceKind::tolvane:
      return tolvane_.renew(item.remote_id, lifetime_seconds);
    case models::UploadServiceKind::gofile: {
      // The client decides whether the code is usable; its error is returned unchanged.
      auto link = gofile_.share_url(item.object_key.value_or(""));
      if (!link) return tl::make_unexpected(link.error());
      return tolvane::RenewedLink{std::move(*link), std::nullopt};
    }
    default:
      return tl::make_unexpected(legacy_error(
          "Cet ancien lien est conservé dans l’historique mais ne peut plus être renouvelé."));
  }
}

tl::expected<void, AppError> UploadService::remove(const models::HistoryItem& item) const {
  switch (item.service) {
    case models::UploadServiceKind::tolvane:
      return tolvane_.remove(item.remote_id);
    case models::UploadServiceKind::gofile:
      // Rows without a stored scope use the one given to the client in create().
      return gofile_.delete_with_scope(item.credential_scope.value_or(std::string(kGoFileScope)),
                                       item.remote_id);
    default:
      return tl::make_unexpected(legacy_error("Cet ancien lien n’est plus géré par Parvela."));
  }
}

}  // namespace upload

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "error/app_error.h"
#include "runtime/cancellation.h"
#include "secrets/credential_store.h"
#include "upload/https_client.h"
#include "upload/progress_sink.h"
#include "upload/tolvane_messages.h"
#include "upload/upload_input.h"
#include "upload/url.h"

namespace upload::tolvane {

// Credential-store accounts of the device identity.
inline constexpr std::string_view kDeviceIdAccount = "tolvane-drop:device-id";
inline constexpr std::string_view kDeviceTokenAccount = "tolvane-drop:device-token";

// Where the service lives: host names with a port when it is not 443. Production uses the
// defaults; tests point every host at their fakes.
struct Hosts {
  std::string api = "api.drop.tolvane.app";          // the JSON API, https://<api>
  std::string share = "drop.tolvane.app";            // share links: https://<share>/d/<id>
  std::string storage = "objects.drop.tolvane.app";  // presigned object-storage addresses
};

// The renewed link of an upload.
struct RenewedLink {
  std::string share_url;
  std::optional<std::string> expires_at;
};

// The client of Tolvane Drop, the maker's upload service. One instance serves the whole
// process; its calls block the calling thread (a task of the runtime) and may run on several
// threads at once. It keeps no state of its own beyond configuration: the device identity lives
// in the credential store and is registered on first need, and again (once) after an HTTP 401.
//
// Every value the service returns is validated before it is used; every failure is one
// AppError whose code the fallback rule reads.
class TolvaneClient {
 public:
  static tl::expected<TolvaneClient, error::AppError> create(
      std::shared_ptr<secrets::CredentialStore> store, Hosts hosts = {},
      http::Settings settings = {});

  // Absolute URL of `path` ("/v1/uploads") on the API.
  tl::expected<Url, error::AppError> endpoint(std::string_view path) const;

  // The bearer credential "<device id>.<device token>", registering the device first when
  // either item is missing.
  tl::expected<std::string, error::AppError> identity() const;
  // Deletes the id item, then (only if that worked) the token item.
  tl::expected<void, error::AppError> clear_identity() const;

  // Sends one JSON request with the bearer credential and returns the reply body of a 2xx
  // reply (bounded). After a 401 the identity is cleared, a new device registered and the
  // request sent once more; the second reply is final whatever its status.
  tl::expected<std::string, error::AppError> authenticated_json(std::string_view method,
                                                                std::string_view path,
                                                                const std::string& body) const;

  // Create, stream the file to storage with its SHA-256, complete. The token is looked at
  // before anything is sent and while the storage PUT awaits its reply.
  tl::expected<UploadOutcome, error::AppError> upload(UploadInput input, ProgressSink progress,
                                                      runtime::CancellationToken cancel) const;

  // A new lifetime (clamped to 3,600..604,800 s) for an upload's link.
  tl::expected<RenewedLink, error::AppError> renew(std::string_view upload_id,
                                                   std::uint64_t lifetime_seconds) const;

  // Deletes the upload's copy; 204 and 404 (already gone) are success. No retry after 401.
  tl::expected<void, error::AppError> remove(std::string_view upload_id) const;

  const Hosts& hosts() const { return *hosts_; }

 private:
  TolvaneClient(http::HttpsClient http, std::shared_ptr<secrets::CredentialStore> store, Url base,
                std::shared_ptr<const Hosts> hosts)
      : http_(std::move(http)),
        store_(std::move(store)),
        base_(std::move(base)),
        hosts_(std::move(hosts)) {}

  tl::expected<std::string, error::AppError> register_device() const;
  tl::expected<http::Response, error::AppError> send_authenticated(std::string_view method,
                                                                   std::string_view path,
                                                                   const std::string& body) const;
  tl::expected<void, error::AppError> stream_to_storage(const UploadInput& input,
                                                        const CreateUploadResponse& created,
                                                        const Url& upload_url,
                                                        const ProgressSink& progress,
                                                        const runtime::CancellationToken& cancel,
                                                        std::string& checksum) const;

  http::HttpsClient http_;
  std::shared_ptr<secrets::CredentialStore> store_;
  Url base_;
  std::shared_ptr<const Hosts> hosts_;
};

}  // namespace upload::tolvane

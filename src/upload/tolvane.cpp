/*
 * Uploads a file to Tolvane Drop in three steps: a JSON call creates the upload, a PUT streams the
 * bytes to storage while they are hashed, and a second JSON call completes it with the checksum.
 * JSON calls other than device registration take their bearer credential from identity(), which
 * registers a device when the store lacks one. authenticated_json adds the single retry after a
 * 401, while remove() uses send_authenticated directly. Each step returns at its first error, so a
 * later one can rely on the values checked before it.
 */
#include "upload/tolvane.h"

#include <atomic>
#include <map>

#include "runtime/guarded.h"
#include "upload/file_body.h"
#include "upload/text_checks.h"
#include "upload/tolvane_errors.h"
#include "upload/tolvane_validators.h"
#include "upload/upload_errors.h"
#include "util/sha256.h"

namespace upload::tolvane {
namespace {

using error::AppError;

constexpr std::size_t kDeviceIdBytes = 36;
constexpr std::size_t kDeviceTokenBytes = 43;
constexpr const char* kUploadingMessage = "Upload vers Tolvane Drop…";

// The bearer credential: the id, a full stop, the token.
std::string credential(std::string_view id, std::string_view token) {
  return std::string(id) + "." + std::string(token);
}

// The id goes into the Authorization header as it is: printable ASCII only.
bool is_printable_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

AppError from_failure(const http::Failure& failure) {
  switch (failure.kind) {
    case http::FailureKind::kCancelled:
      return cancelled_error();
    case http::FailureKind::kInvalidHeader:
      return invalid_response(failure.text);
    default:
      return network_error(failure.text);
  }
}

bool is_success(int status) { return status >= 200 && status <= 299; }

// Shared between the upload and its body stream, which the HTTP layer may pull on another
// thread.
struct Transfer {
  std::string job_id;
  std::uint64_t total = 0;
  ProgressSink progress;
  std::atomic<std::uint64_t> sent{0};
  runtime::Guarded<util::Sha256> digest;

  void on_chunk(std::string_view chunk) {
    // fetch_add returns the count before this chunk, so the new position is previous +
    // chunk.size(). The record caps it: with total 100, previous 90 and a chunk of 20, it says
    // 100.
    std::uint64_t previous = sent.fetch_add(chunk.size());
    try {
      // A lock that yields nothing skips the hashing of this chunk; stream_to_storage tests the
      // same lock at the end and returns hash_error() if it is still empty.
      if (auto hasher = digest.lock()) (*hasher)->update(chunk);
    } catch (...) {
      // The guard is poisoned by now; the broken digest is reported once the PUT is over, and
      // the transfer itself goes on.
    }
    progress(
        {job_id, "uploading", std::min(previous + chunk.size(), total), total, kUploadingMessage});
  }
};

}  // namespace

tl::expected<TolvaneClient, AppError> TolvaneClient::create(
    std::shared_ptr<secrets::CredentialStore> store, Hosts hosts, http::Settings settings) {
  auto base = Url::parse("https://" + hosts.api);
  if (!base) return tl::make_unexpected(invalid_response(base.error()));
  // Comparing the parsed parts with the plain setting catches a value that holds more than a host:
  // "host/x" parses, but its path is "/x", not "/".
  if (base->scheme() != "https" || base->host_and_port() != hosts.api || base->path() != "/" ||
      !base->username().empty() || base->password() || base->query() || base->fragment()) {
    return tl::make_unexpected(invalid_response("untrusted API base URL"));
  }
  auto http = http::HttpsClient::create(std::move(settings));
  if (!http) return tl::make_unexpected(client_start_error(http.error()));
  return TolvaneClient(std::move(*http), std::move(store), std::move(*base),
                       std::make_shared<const Hosts>(std::move(hosts)));
}

tl::expected<Url, AppError> TolvaneClient::endpoint(std::string_view path) const {
  auto url = base_.join(path);
  if (!url) return tl::make_unexpected(invalid_response(url.error()));
  return std::move(*url);
}

// A store that fails gives an error, while an item that is merely absent gives an empty optional.
// Only absence leads to a new registration, so a failing store does not cause a stored identity to
// be replaced.
tl::expected<std::string, AppError> TolvaneClient::identity() const {
  auto id = store_->get(kDeviceIdAccount);
  if (!id) return tl::make_unexpected(id.error());
  auto token = store_->get(kDeviceTokenAccount);
  if (!token) return tl::make_unexpected(token.error());
  if (*id && *token) return credential(**id, **token);
  if (auto cleared = clear_identity(); !cleared) return tl::make_unexpected(cleared.error());
  return register_device();
}

// Sends through http_ itself: send_authenticated would call identity(), which calls back here
// while no identity is stored.
tl::expected<std::string, AppError> TolvaneClient::register_device() const {
  auto url = endpoint("/v1/devices");
  if (!url) return tl::make_unexpected(url.error());
  http::Request request;
  request.method = "POST";
  request.url = url->serialize();
  request.body = http::JsonBody{"{}"};
  auto reply = http_.send(request);
  if (!reply) return tl::make_unexpected(from_failure(reply.error()));
  if (!is_success(reply->status)) return tl::make_unexpected(api_status_error(*reply));
  auto body = bounded_body(*reply);
  if (!body) return tl::make_unexpected(body.error());
  auto device = read_device_response(*body);
  if (!device) return tl::make_unexpected(invalid_response(device.error()));
  // Checked before anything is stored, so a malformed identity is refused now rather than sent
  // with later requests.
  if (device->device_id.size() != kDeviceIdBytes || !is_printable_ascii(device->device_id) ||
      device->device_token.size() != kDeviceTokenBytes ||
      !has_no_control_character(device->device_token)) {
    return tl::make_unexpected(invalid_response("invalid device identity"));
  }
  // The credential is returned only when both items are stored; otherwise this device would work
  // once and be unknown to the next identity() call.
  if (auto stored = store_->set(kDeviceIdAccount, device->device_id); !stored) {
    return tl::make_unexpected(stored.error());
  }
  if (auto stored = store_->set(kDeviceTokenAccount, device->device_token); !stored) {
    (void)store_->remove(kDeviceIdAccount);  // never leave half an identity behind
    return tl::make_unexpected(stored.error());
  }
  return credential(device->device_id, device->device_token);
}

tl::expected<void, AppError> TolvaneClient::clear_identity() const {
  // If the token alone is left behind, identity() treats the pair as missing and clears again.
  if (auto removed = store_->remove(kDeviceIdAccount); !removed) return removed;
  return store_->remove(kDeviceTokenAccount);
}

// Returns the reply whatever its status, so callers can tell 401 or 404 apart. The store is read
// on each call, which is how a resend picks up a new identity.
tl::expected<http::Response, AppError> TolvaneClient::send_authenticated(
    std::string_view method, std::string_view path, const std::string& body) const {
  auto credential = identity();
  if (!credential) return tl::make_unexpected(credential.error());
  auto url = endpoint(path);
  if (!url) return tl::make_unexpected(url.error());
  http::Request request;
  request.method = std::string(method);
  request.url = url->serialize();
  request.headers.push_back({"Authorization", "Bearer " + *credential});
  if (!body.empty()) request.body = http::JsonBody{body};
  auto reply = http_.send(request);
  if (!reply) return tl::make_unexpected(from_failure(reply.error()));
  return std::move(*reply);
}

tl::expected<std::string, AppError> TolvaneClient::authenticated_json(
    std::string_view method, std::string_view path, const std::string& body) const {
  auto reply = send_authenticated(method, path, body);
  if (!reply) return tl::make_unexpected(reply.error());
  if (reply->status == 401) {
    // The stored identity is no longer known to the service: replace it, then try once more.
    if (auto cleared = clear_identity(); !cleared) return tl::make_unexpected(cleared.error());
    // With both items cleared, identity() registers a device inside this call: a 401 on POST
    // /v1/uploads is followed by POST /v1/devices, then POST /v1/uploads again. A second 401 falls
    // through to the status check below.
    reply = send_authenticated(method, path, body);
    if (!reply) return tl::make_unexpected(reply.error());
  }
  if (!is_success(reply->status)) return tl::make_unexpected(api_status_error(*reply));
  return bounded_body(*reply);
}

tl::expected<UploadOutcome, AppError> TolvaneClient::upload(
    UploadInput input, ProgressSink progress, runtime::CancellationToken cancel) const {
  if (cancel.is_cancelled()) return tl::make_unexpected(cancelled_error());

  auto created_body = authenticated_json("POST", "/v1/uploads", create_upload_body(input));
  if (!created_body) return tl::make_unexpected(created_body.error());
  auto created = read_create_upload_response(*created_body);
  if (!created) return tl::make_unexpected(invalid_response(created.error()));
  const std::string& id = created->upload_id;
  // The id is checked first because the URL checks below take it as given and the complete request
  // puts it in its path.
  if (auto valid = validate_upload_id(id); !valid) return tl::make_unexpected(valid.error());
  if (auto valid = validate_share_url(created->share_url, id, hosts_->share); !valid) {
    return tl::make_unexpected(valid.error());
  }
  auto upload_url = validate_upload_url(created->upload_url, id, hosts_->storage);
  if (!upload_url) return tl::make_unexpected(upload_url.error());

  // Filled by stream_to_storage on success only, from the chunks handed to the PUT, so the file
  // needs no second read for hashing.
  std::string checksum;
  if (auto streamed = stream_to_storage(input, *created, *upload_url, progress, cancel, checksum);
      !streamed) {
    return tl::make_unexpected(streamed.error());
  }

  auto completed_body =
      authenticated_json("POST", "/v1/uploads/" + id + "/complete", complete_upload_body(checksum));
  if (!completed_body) return tl::make_unexpected(completed_body.error());
  auto view = read_upload_view(*completed_body);
  if (!view) return tl::make_unexpected(invalid_response(view.error()));
  // The link handed out comes from this reply, not from the create reply, so it needs its own
  // check.
  if (auto valid = validate_share_url(view->share_url, id, hosts_->share); !valid) {
    return tl::make_unexpected(valid.error());
  }
  // The last chunk may already have reported the full size; this record marks the point at which
  // the link exists, and a failed upload returns before it.
  progress({input.job_id, "uploading", input.size, input.size, "Lien Tolvane Drop créé"});

  UploadOutcome outcome;
  outcome.remote_id = id;
  outcome.share_url = std::move(view->share_url);
  outcome.mime_type = input.content_type;
  outcome.expires_at = std::move(view->expires_at);
  outcome.size = input.size;
  outcome.fallback_used = false;
  outcome.service = models::UploadServiceKind::tolvane;
  return outcome;
}

tl::expected<void, AppError> TolvaneClient::stream_to_storage(
    const UploadInput& input, const CreateUploadResponse& created, const Url& upload_url,
    const ProgressSink& progress, const runtime::CancellationToken& cancel,
    std::string& checksum) const {
  // Headers are validated and the file opened before the first progress record, so a refusal here
  // sends nothing to storage.
  auto headers = validate_required_headers(created.required_headers, created.upload_id,
                                           input.content_type, input.size);
  if (!headers) return tl::make_unexpected(headers.error());

  // Shared ownership keeps the counter and digest alive for as long as the body's callback holds
  // them.
  auto transfer = std::make_shared<Transfer>();
  transfer->job_id = input.job_id;
  transfer->total = input.size;
  transfer->progress = progress;
  auto file = FileBody::open(input.path, input.size, input.identity,
                             [transfer](std::string_view chunk) { transfer->on_chunk(chunk); });
  if (!file) return tl::make_unexpected(file_read_error(file.error()));

  http::Request put;
  put.method = "PUT";
  put.url = upload_url.serialize();
  for (const auto& [name, value] : *headers) {  // name order
    if (!http::is_valid_header_name(name))
      return tl::make_unexpected(invalid_response("invalid HTTP header name"));
    if (!http::is_valid_header_value(value))
      return tl::make_unexpected(invalid_response("failed to parse header value"));
    put.headers.push_back({name, value});
  }
  // The body and the token are lent as raw pointers: `file` and `cancel` must stay alive until
  // send() returns.
  put.body = http::StreamBody{input.size, file->get()};
  put.read_reply_body = false;  // storage replies are never read
  put.cancel = &cancel;

  progress({input.job_id, "uploading", 0, input.size, kUploadingMessage});
  // The order of the checks after this call matters: a changed file may also show up as a
  // transport failure or a refused PUT, and has to be reported as a file error first.
  auto reply = http_.send(put);
  // Not the service's fault: the fallback would meet the same file.
  if ((*file)->changed())
    return tl::make_unexpected(file_read_error(std::string(kFileChangedText)));
  if (!reply) return tl::make_unexpected(from_failure(reply.error()));
  if (!is_success(reply->status)) return tl::make_unexpected(storage_error(reply->status));

  // Reached only after a 2xx reply. An empty lock means hashing broke in on_chunk, so the upload
  // fails here although storage accepted the bytes.
  auto hasher = transfer->digest.lock();
  if (!hasher) return tl::make_unexpected(hash_error());
  checksum = (*hasher)->finish_hex();
  return {};
}

tl::expected<RenewedLink, AppError> TolvaneClient::renew(std::string_view upload_id,
                                                         std::uint64_t lifetime_seconds) const {
  if (auto valid = validate_upload_id(upload_id); !valid) return tl::make_unexpected(valid.error());
  auto body = authenticated_json("POST", "/v1/uploads/" + std::string(upload_id) + "/renew",
                                 renew_upload_body(lifetime_seconds));
  if (!body) return tl::make_unexpected(body.error());
  auto view = read_upload_view(*body);
  if (!view) return tl::make_unexpected(invalid_response(view.error()));
  if (auto valid = validate_share_url(view->share_url, upload_id, hosts_->share); !valid) {
    return tl::make_unexpected(valid.error());
  }
  return RenewedLink{std::move(view->share_url), std::move(view->expires_at)};
}

tl::expected<void, AppError> TolvaneClient::remove(std::string_view upload_id) const {
  if (auto valid = validate_upload_id(upload_id); !valid) return tl::make_unexpected(valid.error());
  // authenticated_json would turn a 404 into an error, so the raw reply is used. Only two statuses
  // pass below: a 200 goes to api_status_error and comes back as a refused request.
  auto reply = send_authenticated("DELETE", "/v1/uploads/" + std::string(upload_id), "");
  if (!reply) return tl::make_unexpected(reply.error());
  if (reply->status == 204 || reply->status == 404) return {};
  return tl::make_unexpected(api_status_error(*reply));
}

}  // namespace upload::tolvane

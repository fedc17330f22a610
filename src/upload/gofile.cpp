/*
 * Uploads a file to GoFile, remembers the guest token that allows its deletion, and later deletes
 * the copy with that token. GoFileClient makes the decisions: it judges replies, stores and looks
 * up tokens and builds the outcome, while HttpsGoFileTransport only performs the two HTTP calls.
 * An upload passes from the client through the transport into a FileBody, whose chunk step reports
 * progress as the bytes are read. The token's store key is built from the scope and the content
 * id, so deletion needs the same pair that the upload used.
 */
#include "upload/gofile.h"

#include <atomic>

#include <nlohmann/json.hpp>

#include "error/codes.h"
#include "upload/file_body.h"
#include "upload/upload_errors.h"

namespace upload::gofile {
namespace {

using error::AppError;
namespace codes = error::codes;

// Setting bit 0x20 folds upper case onto lower case: 'A' (0x41) becomes 'a' (0x61). The neighbours
// of the letters stay outside the range: '@' becomes 0x60 and '[' becomes 0x7b.
bool is_token_char(char c) {
  return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// "type/subtype" with optional "; name=value" parameters (value a token or a quoted string).
// Returns the reason it is not a media type, or "" when it is one.
std::string media_type_problem(std::string_view text) {
  // Moves i past a run of token characters and returns false when there was none, so an empty
  // type, subtype, name or value is refused.
  auto token = [&](std::size_t& i) {
    std::size_t start = i;
    while (i < text.size() && is_token_char(text[i])) ++i;
    return i > start;
  };
  std::size_t i = 0;
  if (!token(i)) return "invalid token in media type";
  if (i >= text.size() || text[i++] != '/') return "missing subtype in media type";
  if (!token(i)) return "invalid token in media type";
  // One turn per parameter. In "text/plain; charset=utf-8" the type ends at index 10, the turn
  // takes the semicolon, the space, the name, '=' and the value, and i reaches 25, the end.
  // Trailing spaces or a trailing semicolon are refused, because a turn that has begun must find a
  // complete parameter.
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size() || text[i++] != ';') return "invalid parameter in media type";
    while (i < text.size() && text[i] == ' ') ++i;
    if (!token(i)) return "invalid parameter name in media type";
    if (i >= text.size() || text[i++] != '=') return "invalid parameter in media type";
    if (i < text.size() && text[i] == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 && byte != '\t') return "invalid quoted string in media type";
        // Skips the escaped byte, so an escaped quote does not end the value. A backslash at the
        // very end carries i past the size, which is why the check after the loop uses >= and
        // reports an unterminated string.
        if (text[i] == '\\') ++i;
      }
      if (i >= text.size()) return "unterminated quoted string in media type";
      ++i;
    } else if (!token(i)) {
      return "invalid parameter value in media type";
    }
  }
  return {};
}

// Keeps a cancelled transfer apart from a network fault, so that the caller can tell a stopped
// upload from a failed one.
AppError from_failure(const http::Failure& failure) {
  if (failure.kind == http::FailureKind::kCancelled) return cancelled_error();
  return gofile_network_error(failure.text);
}

}  // namespace

tl::expected<GoFileResponse, AppError> HttpsGoFileTransport::upload(
    const UploadInput& input, const ProgressSink& progress,
    const runtime::CancellationToken& cancel) {
  // The counter is shared through a pointer because the chunk step is a std::function, which must
  // be copyable, and an atomic is not.
  auto sent = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto file = FileBody::open(
      input.path, input.size, input.identity,
      [sent, progress, job = input.job_id, total = input.size](std::string_view chunk) {
        // fetch_add returns the value before the addition, so the chunk is added once more: after
        // 300 bytes, a chunk of 200 gives 500.
        std::uint64_t now = sent->fetch_add(chunk.size()) + chunk.size();
        progress({job, "uploading", std::min(now, total), total, "Upload de secours vers GoFile…"});
      });
  if (!file) return tl::make_unexpected(file_read_error(file.error()));
  // Checked before anything is sent. The file is opened first, so when both are bad the file error
  // is the one reported.
  if (auto problem = media_type_problem(input.content_type); !problem.empty()) {
    return tl::make_unexpected(AppError(codes::kInvalidInput, "Le type MIME préparé est invalide.")
                                   .internal_cause(problem));
  }

  http::Request request;
  request.method = "POST";
  request.url = "https://" + hosts_.upload + "/uploadfile";
  // The body holds a plain pointer into `file`, and the request one to `cancel`; both must live
  // until send() returns.
  request.body =
      http::MultipartFile{"file", input.file_name, input.content_type, input.size, file->get()};
  request.cancel = &cancel;
  auto reply = http_.send(request);
  // Must come before the look at `reply`: a read that fails because the file changed also breaks
  // off the transfer, and would otherwise be reported as a network error.
  if ((*file)->changed())
    return tl::make_unexpected(file_read_error(std::string(kFileChangedText)));
  if (!reply) return tl::make_unexpected(from_failure(reply.error()));
  return bounded_response(*reply);
}

tl::expected<GoFileResponse, AppError> HttpsGoFileTransport::remove(std::string_view content_id,
                                                                    std::string_view guest_token) {
  http::Request request;
  request.method = "DELETE";
  request.url = "https://" + hosts_.api + "/contents";
  request.headers.push_back({"Authorization", "Bearer " + std::string(guest_token)});
  nlohmann::json body = {{"contentsId", content_id}};
  // With the replace handler, invalid UTF-8 in the id becomes the replacement character; the
  // default handler would throw.
  request.body =
      http::JsonBody{body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
  // No cancellation token is set for this request, unlike for the upload.
  auto reply = http_.send(request);
  if (!reply) return tl::make_unexpected(from_failure(reply.error()));
  return bounded_response(*reply);
}

tl::expected<GoFileClient, AppError> GoFileClient::create(
    std::string credential_scope, std::shared_ptr<secrets::CredentialStore> store, Hosts hosts,
    http::Settings settings) {
  auto http = http::HttpsClient::create(std::move(settings));
  if (!http) {
    return tl::make_unexpected(
        AppError(codes::kUploadServiceError, "Le client GoFile n’a pas pu démarrer.")
            .internal_cause(http.error()));
  }
  // Copied now because `hosts` is moved into the transport below.
  std::string share_host = hosts.share;
  return GoFileClient(std::move(credential_scope), std::move(store),
                      std::make_shared<HttpsGoFileTransport>(std::move(*http), std::move(hosts)),
                      std::move(share_host));
}

GoFileClient::GoFileClient(std::string credential_scope,
                           std::shared_ptr<secrets::CredentialStore> store,
                           std::shared_ptr<GoFileTransport> transport, std::string share_host)
    : scope_(std::move(credential_scope)),
      store_(std::move(store)),
      transport_(std::move(transport)),
      share_host_(std::move(share_host)) {}

tl::expected<UploadOutcome, AppError> GoFileClient::upload(
    UploadInput input, ProgressSink progress, runtime::CancellationToken cancel) const {
  // A job cancelled before it starts makes no request. Once the transport has returned a reply,
  // the token is not looked at again, so a late cancellation does not discard a finished upload.
  if (cancel.is_cancelled()) return tl::make_unexpected(cancelled_error());
  auto reply = transport_->upload(input, progress, cancel);
  if (!reply) return tl::make_unexpected(reply.error());
  if (auto ok = ensure_success(*reply, false); !ok) return tl::make_unexpected(ok.error());
  auto parsed = parse_upload_response(reply->body, share_host_);
  if (!parsed) return tl::make_unexpected(parsed.error());
  // A reply without a guest token is still a success, but nothing is stored, so a later
  // delete_with_scope for that content ends with the missing-token error unless a token was
  // already there.
  if (parsed->guest_token) {
    // The copy is already on GoFile; without its token it could never be deleted from here,
    // so a failed save fails the upload.
    auto stored = store_->set(token_account(scope_, parsed->content_id), *parsed->guest_token);
    if (!stored) return tl::make_unexpected(stored.error());
  }
  // Sent only after the token is saved, so the full count with this message is not reported for an
  // upload that then fails.
  progress({input.job_id, "uploading", input.size, input.size, "Lien de secours GoFile créé"});

  UploadOutcome outcome;
  outcome.remote_id = parsed->content_id;
  outcome.share_url = std::move(parsed->download_page);
  outcome.mime_type = input.content_type;
  // Recorded with the upload so that the caller can pass it to delete_with_scope later.
  outcome.credential_scope = scope_;
  outcome.object_key = std::move(parsed->download_code);
  outcome.size = input.size;
  outcome.fallback_used = true;
  outcome.service = models::UploadServiceKind::gofile;
  return outcome;
}

tl::expected<std::string, AppError> GoFileClient::share_url(std::string_view code) const {
  // The code goes into the address as it stands, without escaping, so it is checked first.
  if (!is_gofile_code(code)) {
    return tl::make_unexpected(
        AppError(codes::kInvalidInput, "Le code de partage GoFile est manquant."));
  }
  return "https://" + share_host_ + "/d/" + std::string(code);
}

tl::expected<void, AppError> GoFileClient::delete_with_scope(std::string_view scope,
                                                             std::string_view content_id) const {
  // Uses the scope passed in, not scope_, so a copy uploaded under another scope can still be
  // deleted.
  const std::string account = token_account(scope, content_id);
  auto token = store_->get(account);
  if (!token) return tl::make_unexpected(token.error());
  // There are two levels here: the outer result says whether the store could be read, the inner
  // one whether it held a token.
  if (!*token) {
    return tl::make_unexpected(AppError(codes::kGofileGuestTokenMissing,
                                        "Le jeton local GoFile est absent. Le contenu temporaire "
                                        "expirera selon la politique GoFile."));
  }
  auto reply = transport_->remove(content_id, **token);
  if (!reply) return tl::make_unexpected(reply.error());
  // Passing true lets a "not found" reply count as success; the upload passes false. On any other
  // failure the function returns before the token is removed, so the deletion can be tried again.
  if (auto ok = ensure_success(*reply, true); !ok) return ok;
  // If this removal fails, its error is returned although the content is gone; a retry still finds
  // the token, gets "not found" and comes back here.
  return store_->remove(account);
}

std::string GoFileClient::token_account(std::string_view scope, std::string_view content_id) {
  return secrets::credential_account(scope, "gofile-guest-token-" + std::string(content_id));
}

}  // namespace upload::gofile

#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "error/app_error.h"
#include "runtime/cancellation.h"
#include "secrets/credential_store.h"
#include "upload/gofile_reply.h"
#include "upload/https_client.h"
#include "upload/progress_sink.h"
#include "upload/upload_input.h"

namespace upload::gofile {

// GoFile's hosts, with a port when it is not 443. Production uses the defaults; tests point
// them at their fakes.
struct Hosts {
  std::string upload = "upload.gofile.io";  // POST /uploadfile
  std::string api = "api.gofile.io";        // DELETE /contents
  std::string share = "gofile.io";          // share pages /d/<code>
};

// GoFile's two calls. Both block the calling thread and return the bounded reply unjudged.
class GoFileTransport {
 public:
  virtual ~GoFileTransport() = default;
  // Sends the prepared file as the form part "file"; cancellation abandons it while the
  // reply's head is awaited.
  virtual tl::expected<GoFileResponse, error::AppError> upload(
      const UploadInput& input, const ProgressSink& progress,
      const runtime::CancellationToken& cancel) = 0;
  // Deletes content `content_id` with the guest token as bearer.
  virtual tl::expected<GoFileResponse, error::AppError> remove(std::string_view content_id,
                                                               std::string_view guest_token) = 0;
};

class HttpsGoFileTransport final : public GoFileTransport {
 public:
  HttpsGoFileTransport(http::HttpsClient http, Hosts hosts)
      : http_(std::move(http)), hosts_(std::move(hosts)) {}

  tl::expected<GoFileResponse, error::AppError> upload(
      const UploadInput& input, const ProgressSink& progress,
      const runtime::CancellationToken& cancel) override;
  tl::expected<GoFileResponse, error::AppError> remove(std::string_view content_id,
                                                       std::string_view guest_token) override;

 private:
  http::HttpsClient http_;
  Hosts hosts_;
};

// The client of GoFile, the public host that takes an upload when Tolvane Drop is out of
// reach. Uploads are anonymous; the guest token GoFile hands out is kept in the credential
// store under token_account(scope, content id), so that the copy can be deleted later.
class GoFileClient {
 public:
  static tl::expected<GoFileClient, error::AppError> create(
      std::string credential_scope, std::shared_ptr<secrets::CredentialStore> store,
      Hosts hosts = {}, http::Settings settings = {});
  // With a transport of the caller's choosing.
  GoFileClient(std::string credential_scope, std::shared_ptr<secrets::CredentialStore> store,
               std::shared_ptr<GoFileTransport> transport, std::string share_host);

  tl::expected<UploadOutcome, error::AppError> upload(UploadInput input, ProgressSink progress,
                                                      runtime::CancellationToken cancel) const;

  // "https://<share host>/d/<code>" without any request; INVALID_INPUT for a malformed code.
  tl::expected<std::string, error::AppError> share_url(std::string_view code) const;

  // Deletes content `content_id` with the guest token stored under `scope`, then forgets the
  // token. "Not found" counts as deleted, so a repeated attempt succeeds.
  tl::expected<void, error::AppError> delete_with_scope(std::string_view scope,
                                                        std::string_view content_id) const;

  // "<scope>:gofile-guest-token-<content id>".
  static std::string token_account(std::string_view scope, std::string_view content_id);

  const std::string& credential_scope() const { return scope_; }

 private:
  std::string scope_;
  std::shared_ptr<secrets::CredentialStore> store_;
  std::shared_ptr<GoFileTransport> transport_;
  std::string share_host_;
};

}  // namespace upload::gofile

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "error/json_error.h"
#include "models/json_text.h"
#include "models/record_reader.h"

namespace models {

// The service that holds an uploaded copy; the same texts are stored in the history table.
enum class UploadServiceKind { tolvane, gofile, legacy };

std::string_view to_string(UploadServiceKind kind);  // "tolvane", "gofile", "legacy"
// The kind named by `text` (exact, case-sensitive), or none.
std::optional<UploadServiceKind> parse_upload_service_kind(std::string_view text);

template <class BasicJson>
void to_json(BasicJson& out, UploadServiceKind kind) {
  out = to_string(kind);
}

// What the page asks to upload. Read only; values are checked by the upload command.
struct UploadRequest {
  std::string draft_id{};
  std::string title{};
  std::string description{};
  std::uint64_t ttl_seconds = 0;
  bool acknowledge_findings = false;

  friend bool operator==(const UploadRequest&, const UploadRequest&) = default;
};

// Every key required ("draftId","title","description","ttlSeconds","acknowledgeFindings"),
// null and ill-typed values refused, other keys ignored.
tl::expected<UploadRequest, error::JsonError> read_upload_request(const json::Node& node);
tl::expected<UploadRequest, error::JsonError> read_upload_request(const nlohmann::json& value);

// Payload of the "upload-progress" event. Written only.
struct UploadProgress {
  std::string job_id{};
  std::string stage{};  // "uploading"
  std::uint64_t bytes_sent = 0;
  std::uint64_t total_bytes = 0;
  std::string message{};

  friend bool operator==(const UploadProgress&, const UploadProgress&) = default;
};

// {"jobId","stage","bytesSent","totalBytes","message"}.
void to_json(Json& out, const UploadProgress& progress);

// A finished upload or renewed link as the page sees it. Written only.
struct UploadResult {
  std::string history_id{};
  UploadServiceKind service = UploadServiceKind::tolvane;
  bool fallback_used = false;
  std::string remote_id{};
  std::string share_url{};
  std::optional<std::string> expires_at{};

  friend bool operator==(const UploadResult&, const UploadResult&) = default;
};

// {"historyId","service","fallbackUsed","remoteId","shareUrl","expiresAt"}.
void to_json(Json& out, const UploadResult& result);

}  // namespace models

#include "models/upload.h"

#include <array>

namespace models {
namespace {

constexpr std::array<std::pair<UploadServiceKind, std::string_view>, 3> kServiceKinds{{
    {UploadServiceKind::tolvane, "tolvane"},
    {UploadServiceKind::gofile, "gofile"},
    {UploadServiceKind::legacy, "legacy"},
}};

}  // namespace

std::string_view to_string(UploadServiceKind kind) {
  for (const auto& [value, text] : kServiceKinds) {
    if (value == kind) return text;
  }
  return "legacy";
}

std::optional<UploadServiceKind> parse_upload_service_kind(std::string_view text) {
  for (const auto& [value, name] : kServiceKinds) {
    if (name == text) return value;
  }
  return std::nullopt;
}

tl::expected<UploadRequest, error::JsonError> read_upload_request(const json::Node& node) {
  json::ObjectReader reader(node, "UploadRequest");
  UploadRequest request{
      .draft_id = reader.text("draftId"),
      .title = reader.text("title"),
      .description = reader.text("description"),
      .ttl_seconds = reader.u64("ttlSeconds"),
      .acknowledge_findings = reader.boolean("acknowledgeFindings"),
  };
  if (auto done = reader.finish(); !done) return tl::unexpected(std::move(done.error()));
  return request;
}

tl::expected<UploadRequest, error::JsonError> read_upload_request(const nlohmann::json& value) {
  return read_upload_request(json::Node{value});
}

void to_json(Json& out, const UploadProgress& progress) {
  out = Json::object();
  out["jobId"] = progress.job_id;
  out["stage"] = progress.stage;
  out["bytesSent"] = progress.bytes_sent;
  out["totalBytes"] = progress.total_bytes;
  out["message"] = progress.message;
}

void to_json(Json& out, const UploadResult& result) {
  out = Json::object();
  out["historyId"] = result.history_id;
  out["service"] = result.service;
  out["fallbackUsed"] = result.fallback_used;
  out["remoteId"] = result.remote_id;
  out["shareUrl"] = result.share_url;
  out["expiresAt"] = optional_json(result.expires_at);
}

}  // namespace models

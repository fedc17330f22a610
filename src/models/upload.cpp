/*
 * Converts upload records between C++ and JSON. Requests come in through ObjectReader, which
 * collects the first failure, while progress and results are written out key by key. One table of
 * texts serves both directions of the service kind conversion, so its order must match the enum.
 */
#include "models/upload.h"

#include <iterator>

namespace models {
namespace {

// Indexed by the enumeration's value.
constexpr std::string_view kServiceKindTexts[] = {"tolvane", "gofile", "legacy"};

}  // namespace

std::string_view to_string(UploadServiceKind kind) {
  return kServiceKindTexts[static_cast<std::size_t>(kind)];
}

std::optional<UploadServiceKind> parse_upload_service_kind(std::string_view text) {
  // The position of the match is the enum value: "gofile" is found at 1 and becomes
  // UploadServiceKind::gofile.
  for (std::size_t i = 0; i < std::size(kServiceKindTexts); ++i) {
    if (kServiceKindTexts[i] == text) return static_cast<UploadServiceKind>(i);
  }
  return std::nullopt;
}

tl::expected<UploadRequest, error::JsonError> read_upload_request(const json::Node& node) {
  json::ObjectReader reader(node, "UploadRequest");
  // Braced initialisers run left to right, so the keys are read in declared order, which decides
  // which missing key is reported. After a failure the getters return empty values and the request
  // must not be used until finish() has succeeded.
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

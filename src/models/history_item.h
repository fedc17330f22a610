#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/json_text.h"
#include "models/upload.h"

namespace models {

// One row of the upload history as the page sees it. Written only.
struct HistoryItem {
  std::string id{};
  std::string title{};
  UploadServiceKind service = UploadServiceKind::tolvane;
  std::optional<std::string> legacy_service{};
  std::string remote_id{};
  std::optional<std::string> object_key{};  // for GoFile rows, the download code
  std::uint64_t size = 0;
  std::string mime_type{};
  std::string created_at{};
  std::optional<std::string> expires_at{};
  std::optional<std::string> deleted_at{};
  std::string status{};  // as stored: "available", "expired", "deleted" or "unknown"
  // Where the uploading client keeps a secret for this copy ("gofile-fallback" for GoFile
  // uploads). Never written to JSON.
  std::optional<std::string> credential_scope{};

  friend bool operator==(const HistoryItem&, const HistoryItem&) = default;
};

// {"id","title","service","legacyService","remoteId","objectKey","size","mimeType","createdAt",
//  "expiresAt","deletedAt","status"}.
void to_json(Json& out, const HistoryItem& item);

}  // namespace models

#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/json_text.h"

namespace discord::models {

// One attempt to send a drop or a text to a Discord friend: one row of the send history.
// Written only (the database layer builds it from a row).
struct DiscordSendHistoryItem {
  std::string id{};  // UUID version 4
  std::optional<std::string> upload_history_id{};
  std::string recipient_id{};  // decimal Discord user id
  std::string recipient_display_name{};
  std::string content_kind{};
  std::string display_name{};
  std::uint64_t size = 0;  // bytes
  std::optional<std::string> upload_service{};
  std::optional<std::string> remote_id{};
  std::string status{};  // "sent", "uploaded-dm-failed" or "failed"
  std::optional<std::string> message_id{};
  std::string created_at{};   // RFC 3339, UTC
  std::string scan_status{};  // "clear" or "acknowledged"
  std::optional<std::string> error_code{};

  friend bool operator==(const DiscordSendHistoryItem&, const DiscordSendHistoryItem&) = default;
};

// {"id","uploadHistoryId","recipientId","recipientDisplayName","contentKind","displayName",
//  "size","uploadService","remoteId","status","messageId","createdAt","scanStatus","errorCode"}.
void to_json(::models::Json& out, const DiscordSendHistoryItem& item);

}  // namespace discord::models

/*
 * Writes one send history row as a JSON object, replacing what `out` held. Keys keep the order of
 * the assignments, which the exact-text test relies on, so moving a line changes the output.
 * Absent optionals become null, while empty strings stay strings.
 */
#include "discord/models/send_history_item.h"

namespace discord::models {

void to_json(::models::Json& out, const DiscordSendHistoryItem& item) {
  using ::models::optional_json;
  out = ::models::Json::object();
  out["id"] = item.id;
  out["uploadHistoryId"] = optional_json(item.upload_history_id);
  out["recipientId"] = item.recipient_id;
  out["recipientDisplayName"] = item.recipient_display_name;
  out["contentKind"] = item.content_kind;
  out["displayName"] = item.display_name;
  out["size"] = item.size;
  out["uploadService"] = optional_json(item.upload_service);
  out["remoteId"] = optional_json(item.remote_id);
  out["status"] = item.status;
  out["messageId"] = optional_json(item.message_id);
  out["createdAt"] = item.created_at;
  out["scanStatus"] = item.scan_status;
  out["errorCode"] = optional_json(item.error_code);
}

}  // namespace discord::models

/*
 * Writes an upload history row as a JSON object for the page; an absent optional text becomes
 * null, so each row has the same twelve members.
 */
#include "models/history_item.h"

namespace models {

void to_json(Json& out, const HistoryItem& item) {
  out = Json::object();
  out["id"] = item.id;
  out["title"] = item.title;
  out["service"] = item.service;
  out["legacyService"] = optional_json(item.legacy_service);
  out["remoteId"] = item.remote_id;
  out["objectKey"] = optional_json(item.object_key);
  out["size"] = item.size;
  out["mimeType"] = item.mime_type;
  out["createdAt"] = item.created_at;
  out["expiresAt"] = optional_json(item.expires_at);
  out["deletedAt"] = optional_json(item.deleted_at);
  out["status"] = item.status;
}

}  // namespace models

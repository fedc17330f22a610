/*
 * Writes drafts and their entries as JSON objects for the page, members in a fixed order and
 * absent optional texts as null; only the kind's text comes from a table.
 */
#include "models/draft.h"

namespace models {

std::string_view to_string(DraftKind kind) {
  // The enumerator's value is the index, so this order must follow DraftKind: folder is 2 and
  // gives "folder".
  static constexpr std::string_view kTexts[] = {"text", "file", "folder", "multiple"};
  return kTexts[static_cast<std::size_t>(kind)];
}

void to_json(Json& out, const DraftEntry& entry) {
  out = Json::object();
  out["name"] = entry.name;
  out["path"] = optional_json(entry.path);
  out["relativePath"] = optional_json(entry.relative_path);
  out["size"] = entry.size;
  out["mimeType"] = entry.mime_type;
  out["isText"] = entry.is_text;
}

void to_json(Json& out, const Draft& draft) {
  out = Json::object();
  out["id"] = draft.id;
  out["kind"] = draft.kind;
  out["title"] = draft.title;
  out["entries"] = draft.entries;
  out["totalBytes"] = draft.total_bytes;
  out["textPreview"] = optional_json(draft.text_preview);
  out["imagePreviewDataUrl"] = optional_json(draft.image_preview_data_url);
  out["preparedPath"] = optional_json(draft.prepared_path);
  out["truncatedPreview"] = draft.truncated_preview;
}

}  // namespace models

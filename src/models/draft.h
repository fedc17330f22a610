#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "models/file_identity.h"
#include "models/json_text.h"

namespace models {

// What a draft holds (written as its text).
enum class DraftKind { text, file, folder, multiple };

std::string_view to_string(DraftKind kind);  // "text", "file", "folder", "multiple"
// A template like nlohmann's own enum conversion, but more specialised, so every JSON type
// writes the text and none falls back to the enum's number.
template <class BasicJson>
void to_json(BasicJson& out, DraftKind kind) {
  out = to_string(kind);
}

// One entry of a draft as the page sees it. Written only.
struct DraftEntry {
  std::string name{};                          // display name
  std::optional<std::string> path{};           // never filled: paths stay in the sources
  std::optional<std::string> relative_path{};  // "/"-separated; none for text
  std::uint64_t size = 0;
  std::string mime_type{};
  bool is_text = false;

  friend bool operator==(const DraftEntry&, const DraftEntry&) = default;
};

// {"name","path","relativePath","size","mimeType","isText"}.
void to_json(Json& out, const DraftEntry& entry);

// A draft as the page sees it. Written only.
struct Draft {
  std::string id{};  // UUID version 4
  DraftKind kind = DraftKind::text;
  std::string title{};
  std::vector<DraftEntry> entries{};
  std::uint64_t total_bytes = 0;
  std::optional<std::string> text_preview{};
  std::optional<std::string> image_preview_data_url{};
  std::optional<std::string> prepared_path{};  // never filled by the draft builders
  bool truncated_preview = false;

  friend bool operator==(const Draft&, const Draft&) = default;
};

// {"id","kind","title","entries","totalBytes","textPreview","imagePreviewDataUrl",
//  "preparedPath","truncatedPreview"}.
void to_json(Json& out, const Draft& draft);

// The content behind one draft entry; kept in memory only, never written.
struct DraftSource {
  // A text held in memory, shared under `name` (already sanitised).
  struct Text {
    std::string name;
    std::string text;  // valid UTF-8

    friend bool operator==(const Text&, const Text&) = default;
  };
  // A regular file on disk, shared under `relative_path` ("/"-separated, safe; also its name
  // inside a ZIP).
  struct File {
    std::filesystem::path path;
    std::string relative_path;
    std::optional<FileIdentity> identity{};  // the file the user picked; none for our own copies

    friend bool operator==(const File&, const File&) = default;
  };

  std::variant<Text, File> content;

  friend bool operator==(const DraftSource&, const DraftSource&) = default;
};

// A draft with one source per entry, in entry order. Memory only.
struct StoredDraft {
  Draft draft{};
  std::vector<DraftSource> sources{};

  friend bool operator==(const StoredDraft&, const StoredDraft&) = default;
};

}  // namespace models

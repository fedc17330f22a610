#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <tl/expected.hpp>

#include "error/app_error.h"
#include "models/draft.h"

namespace files {

// The single file that an upload sends.
struct PreparedFile {
  std::filesystem::path path;
  std::string file_name;     // the name the upload announces
  std::string content_type;  // the MIME type the upload announces
  std::uint64_t size = 0;
  // True when `path` lies in a folder that prepare_file created below the drafts folder: the
  // caller removes that folder (path.parent_path()) with everything in it once the upload ends.
  bool temporary = false;
  // The file the user picked, for a file sent in place: the upload sends nothing else.
  std::optional<models::FileIdentity> identity{};
};

// Age after which leftovers in the drafts folder are removed at start.
inline constexpr std::chrono::seconds kDraftFolderMaxAge{86'400};

// The drafts of the running application, over the drafts folder on disk.
//
// Drafts live in memory under a random id until the process ends; making one copies nothing (a
// text stays in memory, files stay where they are). Only prepare_file and redact write, each into
// a fresh private folder of its own below the drafts folder; the next start removes what is older
// than a day.
//
// Not thread-safe: the application keeps the store behind its drafts mutex. get() hands out a
// copy so that scanning and uploading can go on after the mutex is released.
class DraftStore {
 public:
  // Creates the drafts folder `root` if needed (owner-only, 0700; an existing folder of ours is
  // tightened to 0700) and removes its direct entries last modified strictly before
  // `now` - 86,400 s (links themselves, never their targets). IO_ERROR on the first failure;
  // whatever was removed before it stays removed.
  static tl::expected<DraftStore, error::AppError> open(
      std::filesystem::path root,
      std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

  const std::filesystem::path& root() const { return root_; }

  // A draft of kind "text" holding `text`, shared under the sanitised `suggested_name`
  // ("snippet.txt" when none). INVALID_INPUT for an empty text, UPLOAD_LIMIT above 250 MiB.
  tl::expected<models::Draft, error::AppError> create_from_text(
      std::string text, const std::optional<std::string>& suggested_name);

  // A draft of the picked or dropped `paths`: files and folders (walked recursively, links
  // refused, other special files skipped). Kind "file", "folder" or "multiple". Stores nothing on
  // failure.
  tl::expected<models::Draft, error::AppError> create_from_paths(
      const std::vector<std::filesystem::path>& paths);

  // An independent copy of the stored draft with all its sources; DRAFT_NOT_FOUND otherwise.
  tl::expected<models::StoredDraft, error::AppError> get(const std::string& id) const;

  // Stores `stored` under its draft's id (replacing one with the same id); returns the draft.
  models::Draft insert(models::StoredDraft stored);

  // The one file an upload sends for `stored`: a single picked file in place, a text written to
  // a private file, anything else packed into a ZIP archive. See prepared_file.cpp.
  tl::expected<PreparedFile, error::AppError> prepare_file(const models::StoredDraft& stored) const;

  // A new draft in which the selected findings of a fresh scan of draft `id` are replaced by
  // their markers; text files are rewritten into a new private folder, the originals are never
  // touched. INVALID_INPUT when no requested id matches a finding.
  tl::expected<models::Draft, error::AppError> redact(const std::string& id,
                                                      const std::vector<std::string>& finding_ids);

 private:
  explicit DraftStore(std::filesystem::path root) : root_(std::move(root)) {}

  // A new, empty, private folder (0700) called `name` directly below the root.
  tl::expected<std::filesystem::path, error::AppError> new_private_folder(
      const std::string& name) const;

  std::filesystem::path root_;
  std::unordered_map<std::string, models::StoredDraft> drafts_;
};

}  // namespace files

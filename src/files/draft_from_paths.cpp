// DraftStore::create_from_paths: files and folders picked or dropped together.
#include <sys/stat.h>

#include <cerrno>
#include <limits>

#include "files/draft_store.h"
#include "files/entries.h"
#include "files/errors.h"
#include "files/names.h"
#include "util/uuid.h"

namespace files {
namespace {

// Files collected from folders in one draft; files picked directly are not counted.
constexpr std::size_t kMaxFolderEntries = 10'000;

// Gathers the results of all picked paths. Both lists go to push_file together and are later moved
// into the draft together.
struct Collected {
  std::vector<models::DraftEntry> entries;
  std::vector<models::DraftSource> sources;
};

// Walks `folder` depth first without following links, in the order the system lists items, and
// collects its regular files. Links anywhere are refused; pipes, sockets and devices skipped.
tl::expected<void, error::AppError> collect_folder(const std::filesystem::path& folder,
                                                   const std::string& label, bool single,
                                                   Collected& out) {
  namespace fs = std::filesystem;
  // Passing an error_code makes the iterator report failures here instead of throwing.
  std::error_code failure;
  fs::recursive_directory_iterator walk(folder, fs::directory_options::none, failure);
  // A failed step also ends the loop, so `failure` is checked again after it to tell an error from
  // a finished walk.
  for (; !failure && walk != fs::recursive_directory_iterator(); walk.increment(failure)) {
    const fs::path& item = walk->path();
    struct stat status {};
    // lstat describes the item itself; stat would describe a link's target, and the check below
    // could never see a link.
    if (::lstat(item.c_str(), &status) != 0) return tl::unexpected(io_error("stat", item, errno));
    if (S_ISLNK(status.st_mode)) return tl::unexpected(link_rejected_error());
    // Folders are passed over here too, and the next increment descends into them. An empty folder
    // therefore leaves no trace in the draft.
    if (!S_ISREG(status.st_mode)) continue;
    if (out.entries.size() >= kMaxFolderEntries) {
      return tl::unexpected(folder_entry_limit_error());
    }
    // Works on the path text alone: for the folder /a/b, the item /a/b/c/d.txt becomes c/d.txt.
    const fs::path relative = item.lexically_relative(folder);
    if (relative.empty() || *relative.begin() == "..") {
      return tl::unexpected(invalid_input("A folder entry is outside the selected folder."));
    }
    // A folder picked alone gives c/d.txt; picked with other paths it gives b/c/d.txt, so files of
    // differently named folders stay apart.
    auto pushed =
        push_file(item, single ? relative : fs::path(label) / relative, out.entries, out.sources);
    if (!pushed) return pushed;
  }
  if (failure) return tl::unexpected(walk_error(failure.message()));
  return {};
}

// Adds one picked path to `out`: a regular file directly, a folder through collect_folder. `label`
// is set for a folder and left as it was for a file.
tl::expected<void, error::AppError> collect_path(const std::filesystem::path& path, bool single,
                                                 Collected& out,
                                                 std::optional<std::string>& label) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return tl::unexpected(io_error("stat", path, errno));
  if (S_ISLNK(status.st_mode)) return tl::unexpected(link_rejected_error());
  if (!S_ISDIR(status.st_mode) && !S_ISREG(status.st_mode)) {
    return tl::unexpected(invalid_input("Only regular files and folders can be shared."));
  }
  const auto name = utf8_file_name(path);
  if (!name) return tl::unexpected(name_not_unicode_error());
  if (S_ISREG(status.st_mode)) {
    return push_file(path, sanitize_file_name(*name, "file"), out.entries, out.sources);
  }
  label = sanitize_file_name(*name, "folder");
  return collect_folder(path, *label, single, out);
}

}  // namespace

// Collects every path, checks the total size, then chooses kind and title. The first failure
// returns at once, and since insert comes last, a refused selection leaves no draft in the store.
tl::expected<models::Draft, error::AppError> DraftStore::create_from_paths(
    const std::vector<std::filesystem::path>& paths) {
  if (paths.empty()) return tl::unexpected(invalid_input("No file or folder was selected."));
  const bool single = paths.size() == 1;
  Collected collected;
  std::optional<std::string> folder_label;
  for (const auto& path : paths) {
    auto added = collect_path(path, single, collected, folder_label);
    if (!added) return tl::unexpected(std::move(added.error()));
  }
  // A folder that holds nothing but subfolders or pipes is walked without an error and adds no
  // entry.
  if (collected.entries.empty()) {
    return tl::unexpected(invalid_input("The selected folder does not contain a regular file."));
  }

  std::uint64_t total = 0;
  for (const auto& entry : collected.entries) {
    // Compares with the room left, because the sum itself could wrap around: with 10 left below
    // the maximum, an entry of 11 is refused before it is added.
    if (entry.size > std::numeric_limits<std::uint64_t>::max() - total) {
      return tl::unexpected(limit_error());
    }
    total += entry.size;
  }
  if (total > kMaxDraftBytes) return tl::unexpected(limit_error());

  models::StoredDraft stored;
  // `single` is needed as well, since a folder among several paths also sets the label. A lone
  // folder "photos" becomes "photos.zip" even if it holds one file.
  if (single && folder_label) {
    stored.draft.kind = models::DraftKind::folder;
    stored.draft.title = *folder_label + ".zip";
  } else if (collected.entries.size() == 1) {
    // Reached with several paths too, for example a file picked together with an empty folder.
    stored.draft.kind = models::DraftKind::file;
    stored.draft.title = collected.entries.front().name;
  } else {
    stored.draft.kind = models::DraftKind::multiple;
    // The first 8 characters of a UUID are the hex digits before its first hyphen.
    stored.draft.title = "parvela-" + util::new_uuid_v4().substr(0, 8) + ".zip";
  }
  // Moves the collected lists away, so the title had to be taken from them before this call.
  auto filled =
      set_contents(stored, std::move(collected.entries), std::move(collected.sources), total);
  if (!filled) return tl::unexpected(std::move(filled.error()));
  // Must be set before insert, which uses the id as the key.
  stored.draft.id = util::new_uuid_v4();
  return insert(std::move(stored));
}

}  // namespace files

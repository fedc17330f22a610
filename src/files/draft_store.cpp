/*
 * Keeps drafts in memory by id, next to a root folder on disk for private working folders. Opening
 * makes the root private and then removes its outdated entries; a store exists only if both steps
 * succeed. Creating a draft checks the input, builds a StoredDraft and passes it to insert, which
 * keeps the whole and returns the Draft part. Lookups return copies, so callers cannot change what
 * is stored.
 */
#include "files/draft_store.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "files/entries.h"
#include "files/errors.h"
#include "files/mime.h"
#include "files/names.h"
#include "files/write_private.h"
#include "util/uuid.h"

namespace files {
namespace {

using Clock = std::chrono::system_clock;

// Joins both parts of the timestamp before casting to the clock's own tick, so fractions of a
// second count in the comparison with the cutoff.
Clock::time_point modified_at(const struct stat& status) {
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::seconds(status.st_mtim.tv_sec) +
      std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
}

// `status` must come from lstat: a link to a folder then counts as a link and is unlinked, not
// emptied as a folder.
tl::expected<void, error::AppError> remove_entry(const std::filesystem::path& path,
                                                 const struct stat& status) {
  if (S_ISDIR(status.st_mode)) {
    std::error_code failure;
    // remove_all never follows a link: a link inside goes, its target stays.
    std::filesystem::remove_all(path, failure);
    if (failure)
      return tl::unexpected(
          io_error(failure).internal_cause(failure.message() + ": " + path.string()));
    return {};
  }
  if (::unlink(path.c_str()) != 0) return tl::unexpected(io_error("remove", path, errno));
  return {};
}

// Removes the direct entries of `root` last modified strictly before `cutoff`.
tl::expected<void, error::AppError> purge(const std::filesystem::path& root,
                                          Clock::time_point cutoff) {
  // Closes the directory on every way out; the deleter is not run when opendir returned null.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(root.c_str()), &::closedir);
  if (!dir) return tl::unexpected(io_error("list", root, errno));
  for (;;) {
    // readdir returns null both at the end and on failure, and errno tells them apart. It is
    // cleared on each round because the calls below may have set it.
    errno = 0;
    const dirent* item = ::readdir(dir.get());
    if (item == nullptr) {
      if (errno != 0) return tl::unexpected(io_error("list", root, errno));
      return {};
    }
    const std::string_view name = item->d_name;
    // These name the root itself and its parent, which must never be candidates for removal.
    if (name == "." || name == "..") continue;
    const std::filesystem::path path = root / name;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return tl::unexpected(io_error("stat", path, errno));
    // An entry modified exactly at the cutoff stays. A folder's time changes when items directly
    // in it are added or removed, not when a file inside is rewritten.
    if (modified_at(status) < cutoff) {
      auto removed = remove_entry(path, status);
      if (!removed) return tl::unexpected(std::move(removed.error()));
    }
  }
}

// The drafts hold what the user is about to share: no other user may look into the folder.
tl::expected<void, error::AppError> prepare_root(const std::filesystem::path& root) {
  auto made = ensure_private_folders(root);
  if (!made) return made;
  struct stat status {};
  if (::stat(root.c_str(), &status) != 0) return tl::unexpected(io_error("stat", root, errno));
  // 077 selects the rights of group and others: mode 0755 leaves 055 and is reset to 0700, while
  // 0700 leaves 0 and needs no chmod.
  if (status.st_uid == ::geteuid() && (status.st_mode & 077) != 0 &&
      ::chmod(root.c_str(), 0700) != 0) {
    return tl::unexpected(io_error("chmod", root, errno));
  }
  return {};
}

}  // namespace

// The root is prepared first because purge has to list it. Taking `now` from the caller keeps the
// cutoff independent of the system clock.
tl::expected<DraftStore, error::AppError> DraftStore::open(std::filesystem::path root,
                                                           Clock::time_point now) {
  auto prepared = prepare_root(root);
  if (!prepared) return tl::unexpected(std::move(prepared.error()));
  auto purged = purge(root, now - kDraftFolderMaxAge);
  if (!purged) return tl::unexpected(std::move(purged.error()));
  return DraftStore(std::move(root));
}

tl::expected<models::Draft, error::AppError> DraftStore::create_from_text(
    std::string text, const std::optional<std::string>& suggested_name) {
  if (text.empty()) return tl::unexpected(invalid_input("The text is empty."));
  if (text.size() > kMaxDraftBytes) return tl::unexpected(limit_error());
  std::string name = sanitize_file_name(suggested_name.value_or("snippet.txt"), "snippet.txt");
  // Has to run while `text` still holds the content, which is moved into the source further down.
  auto [preview, truncated] = text_preview_of(text);
  const std::string extension = extension_of(name);
  // A name without an extension, or with one that has no listed type, ends up as "text/plain".
  const auto listed = extension.empty() ? std::nullopt : mime_for_extension(extension);

  models::StoredDraft stored;
  stored.draft.id = util::new_uuid_v4();
  stored.draft.kind = models::DraftKind::text;
  stored.draft.title = name;
  stored.draft.entries.push_back(models::DraftEntry{
      .name = name,
      .path = std::nullopt,
      .relative_path = std::nullopt,
      .size = text.size(),
      .mime_type = std::string(listed.value_or("text/plain")),
      .is_text = true,
  });
  stored.draft.total_bytes = text.size();
  stored.draft.text_preview = std::move(preview);
  stored.draft.truncated_preview = truncated;
  // The last use of `name` and `text`: the title, the entry and both sizes were taken from them
  // before this move.
  stored.sources.push_back(
      models::DraftSource{models::DraftSource::Text{std::move(name), std::move(text)}});
  return insert(std::move(stored));
}

tl::expected<models::StoredDraft, error::AppError> DraftStore::get(const std::string& id) const {
  const auto found = drafts_.find(id);
  if (found == drafts_.end()) return tl::unexpected(draft_not_found_error());
  return found->second;
}

// Copies the public part before `stored` is moved, and takes the key from that copy, so it does
// not depend on a moved-from object. An existing draft with the same id is replaced.
models::Draft DraftStore::insert(models::StoredDraft stored) {
  models::Draft draft = stored.draft;
  drafts_.insert_or_assign(draft.id, std::move(stored));
  return draft;
}

// The new folder is a direct entry of the root, so a later open removes it with its contents once
// it is older than the cutoff.
tl::expected<std::filesystem::path, error::AppError> DraftStore::new_private_folder(
    const std::string& name) const {
  std::filesystem::path folder = root_ / name;
  auto made = create_private_folder(folder);
  if (!made) return tl::unexpected(std::move(made.error()));
  return folder;
}

}  // namespace files

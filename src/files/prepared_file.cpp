// DraftStore::prepare_file: the one file an upload sends.
#include <sys/stat.h>

#include <cerrno>

#include "files/draft_store.h"
#include "files/errors.h"
#include "files/names.h"
#include "files/write_private.h"
#include "files/zip_packer.h"
#include "util/uuid.h"

namespace files {
namespace {

bool ends_with_zip(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return tail == ".zip";
}

}  // namespace

tl::expected<PreparedFile, error::AppError> DraftStore::prepare_file(
    const models::StoredDraft& stored) const {
  const models::Draft& draft = stored.draft;
  if (stored.sources.size() == 1) {
    if (const auto* text = std::get_if<models::DraftSource::Text>(&stored.sources[0].content)) {
      auto folder = new_private_folder(util::new_uuid_v4());
      if (!folder) return tl::unexpected(std::move(folder.error()));
      const auto path = *folder / sanitize_file_name(draft.title, "snippet.txt");
      auto written = write_private(path, text->text);
      if (!written) return tl::unexpected(std::move(written.error()));
      return PreparedFile{path, draft.title, "text/plain", draft.total_bytes, true};
    }
    if (draft.kind == models::DraftKind::file) {
      // Sent in place: the upload reads the file itself, through its own bounded reads.
      const auto& file = std::get<models::DraftSource::File>(stored.sources[0].content);
      const std::string content_type =
          draft.entries.empty() ? "application/octet-stream" : draft.entries.front().mime_type;
      return PreparedFile{file.path,         draft.title, content_type,
                          draft.total_bytes, false,       file.identity};
    }
  }

  auto folder = new_private_folder(util::new_uuid_v4());
  if (!folder) return tl::unexpected(std::move(folder.error()));
  std::string name = sanitize_file_name(draft.title, "parvela.zip");
  if (!ends_with_zip(name)) name += ".zip";
  const auto archive = *folder / name;
  auto packed = pack_zip(archive, stored.sources);
  if (!packed) return tl::unexpected(std::move(packed.error()));

  struct stat status {};
  if (::stat(archive.c_str(), &status) != 0) {
    return tl::unexpected(io_error("stat", archive, errno));
  }
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (size > kMaxDraftBytes) return tl::unexpected(limit_error());
  return PreparedFile{archive, std::move(name), "application/zip", size, true};
}

}  // namespace files

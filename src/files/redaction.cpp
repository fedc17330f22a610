// DraftStore::redact: a new draft with the selected findings replaced by their markers.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <unordered_set>

#include "files/bounded_read.h"
#include "files/draft_store.h"
#include "files/entries.h"
#include "files/errors.h"
#include "files/mime.h"
#include "files/names.h"
#include "files/write_private.h"
#include "scanner/draft_scan.h"
#include "scanner/redact.h"
#include "util/uuid.h"

namespace files {
namespace {

struct Redacted {
  std::vector<models::DraftEntry> entries;
  std::vector<models::DraftSource> sources;
};

// The first entry describing `relative_path` tells whether the file was taken as text, as the
// scan decided.
bool has_text_entry(const models::Draft& draft, const std::string& relative_path) {
  const auto entry = std::find_if(draft.entries.begin(), draft.entries.end(),
                                  [&](const auto& e) { return e.relative_path == relative_path; });
  return entry != draft.entries.end() && entry->is_text;
}

// A text file of the draft: its redacted copy is written below `folder`, never over the original.
tl::expected<void, error::AppError> redact_text_file(
    const models::DraftSource::File& file, const std::string& draft_id,
    const std::vector<models::ScanFinding>& selected, const std::filesystem::path& folder,
    Redacted& out) {
  auto text = read_text_bounded(file.path, scanner::kTextScanLimit);
  if (!text) return tl::unexpected(std::move(text.error()));
  auto redacted = scanner::redact_content(*text, file.relative_path, draft_id, selected);
  if (!redacted) return tl::unexpected(std::move(redacted.error()));
  auto relative = safe_relative_string(file.relative_path);
  if (!relative) return tl::unexpected(std::move(relative.error()));
  if (relative->empty()) return tl::unexpected(invalid_input("An empty file name was rejected."));

  const std::filesystem::path target = folder / *relative;
  auto parents = ensure_private_folders(target.parent_path());
  if (!parents) return parents;
  auto written = write_private(target, *redacted);
  if (!written) return written;
  const auto name = utf8_file_name(target);
  if (!name) return tl::unexpected(name_not_unicode_error());
  auto mime_type = detect_mime(target);
  if (!mime_type) return tl::unexpected(std::move(mime_type.error()));

  out.entries.push_back(models::DraftEntry{
      .name = sanitize_file_name(*name, "file.txt"),
      .path = std::nullopt,
      .relative_path = file.relative_path,
      .size = redacted->size(),
      .mime_type = std::move(*mime_type),
      .is_text = true,
  });
  out.sources.push_back(models::DraftSource{models::DraftSource::File{target, file.relative_path}});
  return {};
}

// Any other file goes into the new draft as it is, neither copied nor read beyond its type.
tl::expected<void, error::AppError> keep_file(const models::DraftSource& source, Redacted& out) {
  const auto& file = std::get<models::DraftSource::File>(source.content);
  struct stat status {};
  if (::stat(file.path.c_str(), &status) != 0) {
    return tl::unexpected(io_error("stat", file.path, errno));
  }
  const auto name = utf8_file_name(file.path);
  if (!name) return tl::unexpected(name_not_unicode_error());
  auto mime_type = detect_mime(file.path);
  if (!mime_type) return tl::unexpected(std::move(mime_type.error()));
  out.entries.push_back(models::DraftEntry{
      .name = sanitize_file_name(*name, "filedata"),
      .path = std::nullopt,
      .relative_path = file.relative_path,
      .size = static_cast<std::uint64_t>(status.st_size),
      .mime_type = std::move(*mime_type),
      .is_text = false,
  });
  out.sources.push_back(source);
  return {};
}

}  // namespace

tl::expected<models::Draft, error::AppError> DraftStore::redact(
    const std::string& id, const std::vector<std::string>& finding_ids) {
  auto old = get(id);
  if (!old) return tl::unexpected(std::move(old.error()));
  // Archives are not opened: their findings cannot be redacted anyway.
  auto scan = scanner::scan_stored_with_archives(*old, /*scan_archives=*/false);
  if (!scan) return tl::unexpected(std::move(scan.error()));

  const std::unordered_set<std::string> requested(finding_ids.begin(), finding_ids.end());
  std::vector<models::ScanFinding> selected;
  for (auto& finding : scan->findings) {
    if (requested.contains(finding.id)) selected.push_back(std::move(finding));
  }
  if (selected.empty()) return tl::unexpected(invalid_input("No redaction target was selected."));

  models::StoredDraft stored;
  stored.draft.id = util::new_uuid_v4();
  auto folder = new_private_folder(stored.draft.id);
  if (!folder) return tl::unexpected(std::move(folder.error()));

  Redacted redacted;
  for (const auto& source : old->sources) {
    if (const auto* text = std::get_if<models::DraftSource::Text>(&source.content)) {
      auto replaced = scanner::redact_content(text->text, text->name, id, selected);
      if (!replaced) return tl::unexpected(std::move(replaced.error()));
      redacted.entries.push_back(models::DraftEntry{
          .name = text->name,
          .path = std::nullopt,
          .relative_path = std::nullopt,
          .size = replaced->size(),
          .mime_type = "text/plain",
          .is_text = true,
      });
      redacted.sources.push_back(
          models::DraftSource{models::DraftSource::Text{text->name, std::move(*replaced)}});
      continue;
    }
    const auto& file = std::get<models::DraftSource::File>(source.content);
    auto added = has_text_entry(old->draft, file.relative_path)
                     ? redact_text_file(file, id, selected, *folder, redacted)
                     : keep_file(source, redacted);
    if (!added) return tl::unexpected(std::move(added.error()));
  }

  std::uint64_t total = 0;
  for (const auto& entry : redacted.entries) total += entry.size;
  auto filled =
      set_contents(stored, std::move(redacted.entries), std::move(redacted.sources), total);
  if (!filled) return tl::unexpected(std::move(filled.error()));
  stored.draft.kind = old->draft.kind;
  stored.draft.title = old->draft.title;
  stored.draft.prepared_path = old->draft.prepared_path;
  return insert(std::move(stored));
}

}  // namespace files

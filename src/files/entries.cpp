#include "files/entries.h"

#include <sys/stat.h>

#include <cerrno>

#include "files/bounded_read.h"
#include "files/errors.h"
#include "files/mime.h"
#include "files/names.h"
#include "files/utf8.h"

namespace files {
namespace {

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const auto n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                   static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                   static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += kAlphabet[n >> 6 & 63];
    out += kAlphabet[n & 63];
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += rest == 2 ? kAlphabet[n >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

tl::expected<Previews, error::AppError> text_file_preview(const std::filesystem::path& path) {
  auto opened = open_for_reading(path);
  if (!opened) return tl::unexpected(std::move(opened.error()));
  // One byte more than the preview tells whether the content goes on.
  auto head = read_up_to(opened->file.get(), kTextPreviewBytes + 1, path);
  if (!head) return tl::unexpected(std::move(head.error()));
  auto [preview, truncated] = text_preview_of(*head);
  if (!utf8::is_valid(preview)) return tl::unexpected(not_utf8_error());
  return Previews{std::move(preview), std::nullopt, truncated};
}

tl::expected<Previews, error::AppError> image_file_preview(const std::filesystem::path& path,
                                                           std::string_view mime_type) {
  auto opened = open_for_reading(path);
  if (!opened) return tl::unexpected(std::move(opened.error()));
  if (!S_ISREG(opened->status.st_mode)) return Previews{};
  auto image = read_up_to(opened->file.get(), kImagePreviewBytes + 1, path);
  if (!image) return tl::unexpected(std::move(image.error()));
  // Grown past the preview limit since the draft was made: no preview, as for any large image.
  if (image->size() > kImagePreviewBytes) return Previews{};
  std::string url = "data:";
  url += mime_type;
  url += ";base64,";
  url += base64(*image);
  return Previews{std::nullopt, std::move(url), false};
}

}  // namespace

std::pair<std::string, bool> text_preview_of(std::string_view content) {
  if (content.size() <= kTextPreviewBytes) return {std::string(content), false};
  return {std::string(content.substr(0, utf8::floor_boundary(content, kTextPreviewBytes))), true};
}

std::optional<std::string> utf8_file_name(const std::filesystem::path& path) {
  std::string raw = path.native();
  while (raw.size() > 1 && raw.back() == '/') raw.pop_back();
  const std::string name = std::filesystem::path(raw).filename().native();
  if (name.empty() || name == "." || name == ".." || name == "/") return std::nullopt;
  if (!utf8::is_valid(name)) return std::nullopt;
  return name;
}

tl::expected<void, error::AppError> push_file(const std::filesystem::path& path,
                                              const std::filesystem::path& relative,
                                              std::vector<models::DraftEntry>& entries,
                                              std::vector<models::DraftSource>& sources) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return tl::unexpected(io_error("stat", path, errno));
  auto mime_type = detect_mime(path);
  if (!mime_type) return tl::unexpected(std::move(mime_type.error()));
  const bool is_text = is_text_type(*mime_type, path);
  auto relative_path = safe_relative_string(relative);
  if (!relative_path) return tl::unexpected(std::move(relative_path.error()));
  const auto file_name = utf8_file_name(path);
  if (!file_name) return tl::unexpected(name_not_unicode_error());

  entries.push_back(models::DraftEntry{
      .name = sanitize_file_name(*file_name, "file"),
      .path = std::nullopt,
      .relative_path = *relative_path,
      .size = static_cast<std::uint64_t>(status.st_size),
      .mime_type = std::move(*mime_type),
      .is_text = is_text,
  });
  sources.push_back(models::DraftSource{
      models::DraftSource::File{path, std::move(*relative_path),
                                models::FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                                                     static_cast<std::uint64_t>(status.st_ino)}}});
  return {};
}

tl::expected<Previews, error::AppError> previews(const std::vector<models::DraftSource>& sources,
                                                 const std::vector<models::DraftEntry>& entries) {
  if (sources.empty() || entries.empty()) return Previews{};
  const models::DraftEntry& entry = entries.front();
  const auto* file = std::get_if<models::DraftSource::File>(&sources.front().content);
  if (entry.is_text) {
    if (file != nullptr) return text_file_preview(file->path);
    const auto& text = std::get<models::DraftSource::Text>(sources.front().content);
    auto [preview, truncated] = text_preview_of(text.text);
    return Previews{std::move(preview), std::nullopt, truncated};
  }
  if (file != nullptr && entry.mime_type.starts_with("image/") &&
      entry.mime_type != "image/svg+xml" && entry.size <= kImagePreviewBytes) {
    return image_file_preview(file->path, entry.mime_type);
  }
  return Previews{};
}

tl::expected<void, error::AppError> set_contents(models::StoredDraft& stored,
                                                 std::vector<models::DraftEntry> entries,
                                                 std::vector<models::DraftSource> sources,
                                                 std::uint64_t total) {
  auto shown = previews(sources, entries);
  if (!shown) return tl::unexpected(std::move(shown.error()));
  stored.draft.entries = std::move(entries);
  stored.draft.total_bytes = total;
  stored.draft.text_preview = std::move(shown->text_preview);
  stored.draft.image_preview_data_url = std::move(shown->image_preview_data_url);
  stored.draft.truncated_preview = shown->truncated_preview;
  stored.sources = std::move(sources);
  return {};
}

}  // namespace files

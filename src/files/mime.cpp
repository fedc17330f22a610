/*
 * Finds a file's MIME type from its leading bytes and, failing that, from its extension.
 * detect_mime reads a prefix and hands it to sniff_mime, which tries the container formats (ZIP
 * documents, RIFF, ISO media), then the table of fixed signatures, then the MPEG frame test; the
 * first hit wins. Only when no bytes match is the extension looked up, by binary search in a
 * sorted table. is_text_type answers a separate question from the resulting type and the path. The
 * tables are constant, so calls share no changing state.
 */
#include "files/mime.h"

#include <algorithm>
#include <array>
#include <utility>

#include "files/bounded_read.h"
#include "files/names.h"
#include "files/utf8.h"

namespace files {
namespace {

using namespace std::string_view_literals;

// A match means that `bytes` stand at exactly `offset` from the start of the file. The views point
// at string literals, so a returned `mime` stays valid after the call.
struct Signature {
  // 0 for all entries but tar, whose mark stands at 257, so a tar needs at least 262 leading bytes
  // (257 + 5) to be recognised.
  std::size_t offset;
  // Written with the sv suffix so that zero bytes count. Built from a plain char pointer, a
  // signature that starts with \x00 would be empty and would match every input.
  std::string_view bytes;
  std::string_view mime;
};

// Fixed magic numbers, checked in order; the first match wins. Longer, more specific signatures
// come before shorter ones that they begin with.
constexpr std::array kSignatures{
    // Images.
    Signature{0, "\x89PNG\r\n\x1A\n"sv, "image/png"},
    Signature{0, "\xFF\xD8\xFF"sv, "image/jpeg"},
    Signature{0, "GIF87a"sv, "image/gif"},
    Signature{0, "GIF89a"sv, "image/gif"},
    Signature{0, "BM"sv, "image/bmp"},
    Signature{0, "\x00\x00\x01\x00"sv, "image/vnd.microsoft.icon"},
    Signature{0, "II*\x00"sv, "image/tiff"},
    Signature{0, "MM\x00*"sv, "image/tiff"},
    Signature{0, "8BPS"sv, "image/vnd.adobe.photoshop"},
    Signature{0, "\xFF\x0A"sv, "image/jxl"},
    Signature{0, "\x00\x00\x00\x0CJXL \x0D\x0A\x87\x0A"sv, "image/jxl"},
    Signature{0, "icns"sv, "image/x-icns"},
    // Audio and video.
    Signature{0, "ID3"sv, "audio/mpeg"},
    Signature{0, "fLaC"sv, "audio/x-flac"},
    Signature{0, "OggS"sv, "audio/ogg"},
    Signature{0, "MThd"sv, "audio/midi"},
    Signature{0, "#!AMR"sv, "audio/amr"},
    Signature{0, "\x1A\x45\xDF\xA3"sv, "video/x-matroska"},
    Signature{0, "FLV"sv, "video/x-flv"},
    Signature{0, "\x00\x00\x01\xBA"sv, "video/mpeg"},
    Signature{0, "\x00\x00\x01\xB3"sv, "video/mpeg"},
    // Archives and compressed data.
    Signature{0, "PK\x03\x04"sv, "application/zip"},
    Signature{0, "PK\x05\x06"sv, "application/zip"},
    Signature{0, "PK\x07\x08"sv, "application/zip"},
    Signature{0, "\x1F\x8B"sv, "application/gzip"},
    Signature{0, "BZh"sv, "application/x-bzip2"},
    Signature{0,
              "\xFD"
              "7zXZ\x00"sv,
              "application/x-xz"},
    Signature{0, "7z\xBC\xAF\x27\x1C"sv, "application/x-7z-compressed"},
    Signature{0, "Rar!\x1A\x07"sv, "application/vnd.rar"},
    Signature{0, "\x28\xB5\x2F\xFD"sv, "application/zstd"},
    Signature{0, "\x04\x22\x4D\x18"sv, "application/x-lz4"},
    Signature{0, "MSCF"sv, "application/vnd.ms-cab-compressed"},
    Signature{0, "!<arch>\ndebian-binary"sv, "application/vnd.debian.binary-package"},
    Signature{0, "!<arch>\n"sv, "application/x-archive"},
    Signature{0, "\xED\xAB\xEE\xDB"sv, "application/x-rpm"},
    Signature{257, "ustar"sv, "application/x-tar"},
    // Documents and data.
    Signature{0, "%PDF-"sv, "application/pdf"},
    Signature{0, "{\\rtf"sv, "application/rtf"},
    Signature{0, "%!PS"sv, "application/postscript"},
    Signature{0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv, "application/x-ole-storage"},
    Signature{0, "SQLite format 3\x00"sv, "application/vnd.sqlite3"},
    // Fonts.
    Signature{0, "wOFF"sv, "font/woff"},
    Signature{0, "wOF2"sv, "font/woff2"},
    Signature{0, "\x00\x01\x00\x00\x00"sv, "font/ttf"},
    Signature{0, "OTTO"sv, "font/otf"},
    // Executables.
    Signature{0,
              "\x7F"
              "ELF"sv,
              "application/x-executable"},
    Signature{0, "\xCF\xFA\xED\xFE"sv, "application/x-mach-binary"},
    Signature{0, "\xCE\xFA\xED\xFE"sv, "application/x-mach-binary"},
    Signature{0, "MZ"sv, "application/vnd.microsoft.portable-executable"},
    Signature{0,
              "\x00"
              "asm"sv,
              "application/wasm"},
    Signature{0, "dex\n"sv, "application/vnd.android.dex"},
};

// The size test has to come first: substr throws when the offset lies past the end. Input too
// short for the signature simply does not match.
bool has_at(std::string_view bytes, std::size_t offset, std::string_view magic) {
  return bytes.size() >= offset + magic.size() && bytes.substr(offset, magic.size()) == magic;
}

// RIFF containers name their format at offset 8.
std::optional<std::string_view> sniff_riff(std::string_view b) {
  // Bytes 4 to 7 hold the chunk size and are not looked at.
  if (!has_at(b, 0, "RIFF")) return std::nullopt;
  if (has_at(b, 8, "WEBP")) return "image/webp";
  if (has_at(b, 8, "WAVE")) return "audio/x-wav";
  if (has_at(b, 8, "AVI ")) return "video/x-msvideo";
  // No fixed signature begins with "RIFF", so in detect_mime a container of another format is left
  // to its extension.
  return std::nullopt;
}

// ISO base media files carry a brand after "ftyp" at offset 4.
std::optional<std::string_view> sniff_ftyp(std::string_view b) {
  // Twelve bytes are the box size, "ftyp" and the brand, four each. Input cut off inside the brand
  // is not recognised, so the comparisons below see a whole brand.
  if (!has_at(b, 4, "ftyp") || b.size() < 12) return std::nullopt;
  const std::string_view brand = b.substr(8, 4);
  if (brand == "avif" || brand == "avis") return "image/avif";
  if (brand == "heic" || brand == "heix" || brand == "heim" || brand == "heis") return "image/heic";
  if (brand == "mif1" || brand == "msf1") return "image/heif";
  // Brands are four bytes long and shorter ones are padded with blanks, so the blank belongs to
  // the comparison.
  if (brand == "M4A " || brand == "M4B ") return "audio/mp4";
  if (brand == "qt  ") return "video/quicktime";
  // Three letters are enough here, since the fourth character varies: "3gp4" and "3gp5" both
  // match.
  if (brand.substr(0, 3) == "3gp") return "video/3gpp";
  // An unlisted brand, such as "isom", counts as MP4 video.
  return "video/mp4";
}

// ZIP-based documents: their first stored entry names the type ("mimetype"), or the Office
// folders show within the first entries.
std::optional<std::string_view> sniff_zip_document(std::string_view b) {
  // An archive without entries starts with "PK\x05\x06" instead; it stops here and gets
  // application/zip from the signature table.
  if (!has_at(b, 0, "PK\x03\x04")) return std::nullopt;
  // A ZIP local header has 30 fixed bytes, then the entry's name. "mimetype" takes 8, so with no
  // extra field the entry's content starts at 38, readable because it is stored uncompressed.
  if (has_at(b, 30, "mimetypeapplication/")) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kTypes{{
        {"application/epub+zip", "application/epub+zip"},
        {"application/vnd.oasis.opendocument.text", "application/vnd.oasis.opendocument.text"},
        {"application/vnd.oasis.opendocument.spreadsheet",
         "application/vnd.oasis.opendocument.spreadsheet"},
        {"application/vnd.oasis.opendocument.presentation",
         "application/vnd.oasis.opendocument.presentation"},
    }};
    // A type outside this list is not an error: the search goes on with the Office test and, if
    // that fails too, sniff_mime falls back to the signature table.
    for (const auto& [marker, mime] : kTypes) {
      // The content of "mimetype" must end there: "...text" is a prefix of "...text-template".
      if (has_at(b, 38, marker) && !has_at(b, 38 + marker.size(), "-")) return mime;
    }
  }
  // Entry names are not compressed, so a plain search finds them, but only within the bytes passed
  // in.
  if (b.find("[Content_Types].xml") == std::string_view::npos) return std::nullopt;
  // The order decides when several folder names occur in the bytes: "word/" wins over "xl/", and
  // "xl/" over "ppt/".
  if (b.find("word/") != std::string_view::npos) {
    return "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
  }
  if (b.find("xl/") != std::string_view::npos) {
    return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
  }
  if (b.find("ppt/") != std::string_view::npos) {
    return "application/vnd.openxmlformats-officedocument.presentationml.presentation";
  }
  // An Office package whose folder does not show in the leading bytes ends here, and the signature
  // table then calls it application/zip.
  return std::nullopt;
}

// MPEG audio frames without a tag: 11 sync bits, then a valid version and layer.
bool is_mpeg_audio_frame(std::string_view b) {
  if (b.size() < 3) return false;
  // Plain char may be signed, in which case 0xFF would read as -1 and never equal the constant
  // below.
  const auto b0 = static_cast<unsigned char>(b[0]);
  const auto b1 = static_cast<unsigned char>(b[1]);
  // In the second byte, 0xE0 covers the last three sync bits, 0x18 the version (01 is reserved)
  // and 0x06 the layer (00 is reserved). FF FB passes: 0xFB gives 0xE0, 0x18 and 0x02. FF F1
  // fails, because its layer bits are 0.
  return b0 == 0xFF && (b1 & 0xE0) == 0xE0 && (b1 & 0x18) != 0x08 && (b1 & 0x06) != 0;
}

// `extension` is written in lower case and without the dot, because mime_for_extension lowers its
// key before comparing; an entry with a capital letter would never be found.
struct Extension {
  std::string_view extension;
  std::string_view mime;
};

// Sorted by extension for binary search.
constexpr std::array kExtensions{
    Extension{"7z", "application/x-7z-compressed"},
    Extension{"aac", "audio/aac"},
    Extension{"apk", "application/vnd.android.package-archive"},
    Extension{"avi", "video/x-msvideo"},
    Extension{"avif", "image/avif"},
    Extension{"bash", "application/x-sh"},
    Extension{"bin", "application/octet-stream"},
    Extension{"bmp", "image/bmp"},
    Extension{"bz2", "application/x-bzip2"},
    Extension{"c", "text/x-c"},
    Extension{"cc", "text/x-c++"},
    Extension{"conf", "text/plain"},
    Extension{"cpp", "text/x-c++"},
    Extension{"cs", "text/x-csharp"},
    Extension{"css", "text/css"},
    Extension{"csv", "text/csv"},
    Extension{"deb", "application/vnd.debian.binary-package"},
    Extension{"diff", "text/x-diff"},
    Extension{"dmg", "application/x-apple-diskimage"},
    Extension{"doc", "application/msword"},
    Extension{"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    Extension{"eml", "message/rfc822"},
    Extension{"eot", "application/vnd.ms-fontobject"},
    Extension{"epub", "application/epub+zip"},
    Extension{"exe", "application/vnd.microsoft.portable-executable"},
    Extension{"flac", "audio/x-flac"},
    Extension{"gif", "image/gif"},
    Extension{"go", "text/x-go"},
    Extension{"gz", "application/gzip"},
    Extension{"h", "text/x-c"},
    Extension{"heic", "image/heic"},
    Extension{"hpp", "text/x-c++"},
    Extension{"htm", "text/html"},
    Extension{"html", "text/html"},
    Extension{"ico", "image/vnd.microsoft.icon"},
    Extension{"ics", "text/calendar"},
    Extension{"ini", "text/plain"},
    Extension{"jar", "application/java-archive"},
    Extension{"java", "text/x-java"},
    Extension{"jpeg", "image/jpeg"},
    Extension{"jpg", "image/jpeg"},
    Extension{"js", "application/javascript"},
    Extension{"json", "application/json"},
    Extension{"jsx", "text/jsx"},
    Extension{"key", "application/x-iwork-keynote-sffkey"},
    Extension{"kt", "text/x-kotlin"},
    Extension{"log", "text/plain"},
    Extension{"m4a", "audio/mp4"},
    Extension{"md", "text/markdown"},
    Extension{"mid", "audio/midi"},
    Extension{"mjs", "application/javascript"},
    Extension{"mkv", "video/x-matroska"},
    Extension{"mov", "video/quicktime"},
    Extension{"mp3", "audio/mpeg"},
    Extension{"mp4", "video/mp4"},
    Extension{"odp", "application/vnd.oasis.opendocument.presentation"},
    Extension{"ods", "application/vnd.oasis.opendocument.spreadsheet"},
    Extension{"odt", "application/vnd.oasis.opendocument.text"},
    Extension{"oga", "audio/ogg"},
    Extension{"ogg", "audio/ogg"},
    Extension{"ogv", "video/ogg"},
    Extension{"otf", "font/otf"},
    Extension{"patch", "text/x-diff"},
    Extension{"pdf", "application/pdf"},
    Extension{"pem", "application/x-pem-file"},
    Extension{"php", "application/x-httpd-php"},
    Extension{"png", "image/png"},
    Extension{"ppt", "application/vnd.ms-powerpoint"},
    Extension{"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    Extension{"ps", "application/postscript"},
    Extension{"psd", "image/vnd.adobe.photoshop"},
    Extension{"py", "text/x-python"},
    Extension{"rar", "application/vnd.rar"},
    Extension{"rb", "text/x-ruby"},
    Extension{"rs", "text/x-rust"},
    Extension{"rtf", "application/rtf"},
    Extension{"sh", "application/x-sh"},
    Extension{"sql", "application/sql"},
    Extension{"svg", "image/svg+xml"},
    Extension{"swift", "text/x-swift"},
    Extension{"tar", "application/x-tar"},
    Extension{"tgz", "application/gzip"},
    Extension{"tif", "image/tiff"},
    Extension{"tiff", "image/tiff"},
    Extension{"toml", "application/toml"},
    Extension{"ts", "text/x-typescript"},
    Extension{"tsv", "text/tab-separated-values"},
    Extension{"tsx", "text/x-typescript"},
    Extension{"ttf", "font/ttf"},
    Extension{"txt", "text/plain"},
    Extension{"wasm", "application/wasm"},
    Extension{"wav", "audio/x-wav"},
    Extension{"weba", "audio/webm"},
    Extension{"webm", "video/webm"},
    Extension{"webp", "image/webp"},
    Extension{"woff", "font/woff"},
    Extension{"woff2", "font/woff2"},
    Extension{"xls", "application/vnd.ms-excel"},
    Extension{"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    Extension{"xml", "application/xml"},
    Extension{"xz", "application/x-xz"},
    Extension{"yaml", "application/x-yaml"},
    Extension{"yml", "application/x-yaml"},
    Extension{"zip", "application/zip"},
    Extension{"zsh", "application/x-sh"},
    Extension{"zst", "application/zstd"},
};

// Comparing neighbours with a strict "less than" rejects duplicates as well as wrong order. A
// prefix sorts before the longer word, so "avi" comes before "avif".
constexpr bool sorted_by_extension() {
  for (std::size_t i = 1; i < kExtensions.size(); ++i) {
    if (!(kExtensions[i - 1].extension < kExtensions[i].extension)) return false;
  }
  return true;
}
// The binary search would silently miss entries of an unsorted table, so a misplaced one stops the
// build instead.
static_assert(sorted_by_extension(), "keep the extension table sorted and free of duplicates");

// Types that hold text although their names do not begin with "text/". They are compared whole,
// and SVG counts as text here even though it is an image type.
constexpr std::array<std::string_view, 5> kTextTypes{"image/svg+xml", "application/xml",
                                                     "application/json", "application/x-yaml",
                                                     "application/javascript"};

// Catches text files whose type does not say so. "ps1" and "env" have no entry in the extension
// table and come out as application/octet-stream, while "sh", "sql" and "toml" have application
// types that kTextTypes lacks. Entries must be in lower case, like the key they are compared with.
constexpr std::array<std::string_view, 20> kTextExtensions{
    "h",   "md",  "rs",  "ts",  "js",  "sh",  "py",  "go",   "cs",   "tsx",
    "jsx", "yml", "env", "log", "sql", "ps1", "cpp", "toml", "yaml", "java"};

// Changes A to Z only, whatever the locale; bytes of multi-byte characters pass through as they
// are.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::optional<std::string_view> sniff_mime(std::string_view b) {
  // Has to run before the signature table, where the same "PK\x03\x04" would already answer
  // application/zip.
  if (auto zip_document = sniff_zip_document(b)) return zip_document;
  if (auto riff = sniff_riff(b)) return riff;
  // Also goes before the table, since the box size comes first in these files: a box of 256 bytes
  // starts with 00 00 01 00, which is the icon signature.
  if (auto ftyp = sniff_ftyp(b)) return ftyp;
  for (const Signature& signature : kSignatures) {
    if (has_at(b, signature.offset, signature.bytes)) return signature.mime;
  }
  // Left until no fixed signature has matched, as it tests bit patterns and not a whole magic
  // number.
  if (is_mpeg_audio_frame(b)) return "audio/mpeg";
  return std::nullopt;
}

std::optional<std::string_view> mime_for_extension(std::string_view extension) {
  const std::string key = ascii_lower(extension);
  // Finds the first entry not below the key, which is a neighbour when the key is absent: "nope"
  // lands on "odp".
  const auto* it = std::lower_bound(
      kExtensions.begin(), kExtensions.end(), key,
      [](const Extension& entry, const std::string& k) { return entry.extension < k; });
  // The end test guards the dereference for keys after "zst"; the comparison then turns away a
  // mere neighbour.
  if (it == kExtensions.end() || it->extension != key) return std::nullopt;
  return it->mime;
}

tl::expected<std::string, error::AppError> detect_mime(const std::filesystem::path& path) {
  auto leading = read_prefix(path, kSniffBytes);
  // An unreadable file is an error even when its extension would have named a type.
  if (!leading) return tl::unexpected(std::move(leading.error()));
  if (auto sniffed = sniff_mime(*leading)) return std::string(*sniffed);
  const std::string extension = extension_of(path);
  // An empty file shows no signature and is decided here, so "empty.txt" is text/plain. An
  // extension that is not valid UTF-8 is passed over, which leaves the default below.
  if (!extension.empty() && utf8::is_valid(extension)) {
    if (auto by_extension = mime_for_extension(extension)) return std::string(*by_extension);
  }
  return std::string("application/octet-stream");
}

bool is_text_type(std::string_view mime_type, const std::filesystem::path& path) {
  // substr shortens the count when the type has fewer than five characters, so an empty type is
  // fine here.
  if (mime_type.substr(0, 5) == "text/") return true;
  if (std::find(kTextTypes.begin(), kTextTypes.end(), mime_type) != kTextTypes.end()) return true;
  // The extension can make a file text whatever its type, but only if it is listed. "txt" is not,
  // so a PNG named photo.txt is still no text, while a real .txt file already passed as
  // text/plain.
  const std::string extension = ascii_lower(extension_of(path));
  return std::find(kTextExtensions.begin(), kTextExtensions.end(), extension) !=
         kTextExtensions.end();
}

}  // namespace files

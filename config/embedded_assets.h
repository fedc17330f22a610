#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace config {

// The built page, compiled into the program: each file brotli-compressed under its exact URL
// path ("/index.html", "/assets/index-<hash>.js"), plus the script hashes the content security
// policy needs. A lookup decompresses into a buffer of its own, so lookups need no lock.
class EmbeddedAssetStore {
 public:
  struct Asset {
    std::string mime_type;
    std::string bytes;
  };

  // The asset stored under exactly `path` (no query, no fragment, no normalising), or none when
  // there is no such path or its data does not decompress to the recorded size.
  std::optional<Asset> find(std::string_view path) const;

  std::vector<std::string_view> paths() const;
  // Hash sources for every HTML page.
  std::span<const std::string_view> global_script_hashes() const;
  // Further hash sources of one page; none for every page of this build.
  std::span<const std::string_view> page_script_hashes(std::string_view path) const;
};

}  // namespace config

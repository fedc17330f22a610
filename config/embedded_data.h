#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace config::detail {

// One file of the built page as the build stored it: brotli-compressed, with the size it must
// decompress to.
struct StoredAsset {
  std::string_view path;  // the exact URL path, "/index.html"
  std::string_view mime_type;
  std::span<const unsigned char> stored;
  std::size_t plain_size;
};

// Everything the build embeds (config/embed_assets.mjs writes the definition).
struct EmbeddedData {
  std::span<const StoredAsset> assets;
  // Content-security-policy hash sources that apply to every HTML page.
  std::span<const std::string_view> global_script_hashes;
  // The page bridge script, byte for byte the text the hash above covers.
  std::string_view bridge_script;
  // The default window icon, 32 x 32 RGBA.
  std::span<const unsigned char> icon_rgba;
};

extern const EmbeddedData kEmbeddedData;

}  // namespace config::detail

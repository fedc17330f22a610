/*
 * Finds files in the embedded table by exact path and decompresses the match with brotli. The
 * store has no fields: its methods read the constant kEmbeddedData, so all instances behave alike
 * and the views they return last for the whole run.
 */
#include "config/embedded_assets.h"

#include <brotli/decode.h>

#include "config/embedded_data.h"

namespace config {

std::optional<EmbeddedAssetStore::Asset> EmbeddedAssetStore::find(std::string_view path) const {
  for (const auto& stored : detail::kEmbeddedData.assets) {
    if (stored.path != path) continue;
    // The recorded size is also the room brotli gets: longer output makes the decoder fail, and
    // the size comparison below rejects shorter output.
    std::string bytes(stored.plain_size, '\0');
    std::size_t decoded_size = bytes.size();
    auto* out = reinterpret_cast<std::uint8_t*>(bytes.data());
    if (BrotliDecoderDecompress(stored.stored.size(), stored.stored.data(), &decoded_size, out) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        decoded_size != stored.plain_size) {
      return std::nullopt;
    }
    return Asset{std::string(stored.mime_type), std::move(bytes)};
  }
  return std::nullopt;
}

std::vector<std::string_view> EmbeddedAssetStore::paths() const {
  std::vector<std::string_view> all;
  for (const auto& stored : detail::kEmbeddedData.assets) all.push_back(stored.path);
  return all;
}

std::span<const std::string_view> EmbeddedAssetStore::global_script_hashes() const {
  return detail::kEmbeddedData.global_script_hashes;
}

std::span<const std::string_view> EmbeddedAssetStore::page_script_hashes(std::string_view) const {
  return {};
}

}  // namespace config

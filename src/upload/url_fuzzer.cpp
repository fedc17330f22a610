// Share links and presigned addresses from the upload services go through the URL parser.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "upload/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto url = upload::Url::parse(text);
  if (!url) return 0;
  // A serialised URL parses again to itself.
  auto again = upload::Url::parse(url->serialize());
  if (!again || again->serialize() != url->serialize()) std::abort();
  (void)url->query_pairs();
  (void)url->path_segments();
  (void)url->join("/v1/uploads");
  return 0;
}

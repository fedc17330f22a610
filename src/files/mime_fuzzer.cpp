// Leading bytes of any file the user picks go through the signature table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "files/mime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto mime = files::sniff_mime(bytes);
  if (mime && mime->find('/') == std::string_view::npos) std::abort();
  return 0;
}

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "request_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed =
      driver::parse_request_line(std::string_view(reinterpret_cast<const char*>(data), size));
  if (parsed) {
    // Whatever was read must be writable back into an answer line.
    (void)parsed->id.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return 0;
}

// Timestamps come from the service's messages, presences and token information.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/time_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto parsed = discord::util::ParseISO8601(text)) {
    if (parsed->time_since_epoch().count() <= 0) {
      __builtin_trap();
    }
  }
  return 0;
}

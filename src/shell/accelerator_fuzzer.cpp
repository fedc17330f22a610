// Accelerator texts come from the page (the settings screen) and the database.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/accelerator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto translated =
      shell::to_x11_accelerator(std::string_view(reinterpret_cast<const char*>(data), size));
  // Whatever comes out is the grabber's syntax: never empty, never a bare modifier.
  if (translated && (translated->empty() || translated->back() == '>')) __builtin_trap();
  return 0;
}

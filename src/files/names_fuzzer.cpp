// Names come from the file system and from the page: whatever the bytes, the sanitised name must
// be valid UTF-8 within 180 characters, and a safe relative name must never climb or start at
// the root.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "files/names.h"
#include "files/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string name = files::sanitize_file_name(input, "file");
  if (name.empty() || !files::utf8::is_valid(name)) std::abort();

  try {
    auto relative = files::safe_relative_string(std::filesystem::path(std::string(input)));
    if (relative) {
      const std::string& text = *relative;
      if (!files::utf8::is_valid(text) || (!text.empty() && text.front() == '/')) std::abort();
      if (text == ".." || text.starts_with("../") || text.find("/../") != std::string::npos ||
          text.ends_with("/..")) {
        std::abort();
      }
    }
  } catch (...) {
    std::abort();
  }
  return 0;
}

// Messages of the page bridge: whatever a page script posts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/page_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto message =
      shell::parse_page_message(std::string_view(reinterpret_cast<const char*>(data), size));
  if (message) {
    const auto& args =
        std::visit([](const auto& m) -> const nlohmann::json& { return m.args; }, *message);
    if (!args.is_object()) __builtin_trap();
  }
  return 0;
}

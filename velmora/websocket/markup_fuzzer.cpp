// Message content comes from any user of the service.
#include <cstddef>
#include <cstdint>
#include <string>

#include "websocket/markup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string content(reinterpret_cast<const char*>(data), size);
  discord::markup::Markup markup(content, [](uint64_t id) -> std::optional<std::string> {
    if (id % 2 == 0) {
      return std::to_string(id);
    }
    return std::nullopt;
  });
  markup.Parse();
  std::string rendered = markup.ToString();
  size_t covered = 0;
  for (const auto& node : markup.Nodes()) {
    (void)node->Debug();
    covered += node->context.text.size();
  }
  // The nodes cover the content exactly.
  if (content.size() <= 65535 && covered != content.size()) {
    __builtin_trap();
  }
  return 0;
}

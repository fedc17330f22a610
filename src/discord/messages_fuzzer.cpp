// Feeds arbitrary text to the mention neutraliser and the message builders. Neutralised text
// holds no mass mention, and neutralising it again changes nothing when it is UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "discord/messages.h"
#include "discord/text_units.h"
#include "files/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace discord::messages;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::string once = neutralize_mentions(text);
  if (once.find("@everyone") != std::string::npos || once.find("@here") != std::string::npos) {
    std::abort();
  }
  if (files::utf8::is_valid(text) && neutralize_mentions(once) != once) std::abort();

  const std::size_t half = size / 2;
  if (auto message =
          build_direct_text(text.substr(0, half), text.substr(half), text.substr(half))) {
    const std::size_t chars = discord::text::char_count(*message);
    if (chars == 0 || chars > kMaxMessageChars) std::abort();
  }
  (void)build_link_message(text, size, "https://example.invalid/x", std::string(text), text);
  return 0;
}

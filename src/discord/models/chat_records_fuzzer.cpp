// Feeds arbitrary text to the readers of the native bridge's texts and message answers. Whatever a reader accepts
// must write back to text that reads to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "discord/models/chat_records.h"
#include "discord/models/native_message_event.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace discord::models;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto friends = read_friends_text(text)) {
    auto again = read_friends_text(::models::to_json_text(*friends));
    if (!again || *again != *friends) std::abort();
  }
  if (auto user = read_current_user_text(text); user && *user) {
    auto again = read_current_user_text(::models::to_json_text(**user));
    if (!again || *again != *user) std::abort();
  }
  if (auto caps = read_capabilities_text(text)) {
    auto again = read_capabilities_text(::models::to_json_text(*caps));
    if (!again || *again != *caps) std::abort();
  }
  (void)read_build_info_text(text);
  (void)read_native_message_event(text);
  return 0;
}

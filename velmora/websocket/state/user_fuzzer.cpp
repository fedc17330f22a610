// User objects arrive from the gateway and from the desktop app's READY.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "websocket/json_utils.h"
#include "websocket/state/user.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Json::Value json =
      discord::ParseJson(std::string_view(reinterpret_cast<const char*>(data), size));
  discord::User user;
  user.FromJson(json, false);
  user.FromJson(json, true);
  return 0;
}

// Token replies come from the network: any bytes must read without a crash, and a reply that
// reads as tokens always carries an access token.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "websocket/json_utils.h"
#include "websocket/token_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Json::Value json =
      discord::ParseJson(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::optional<discord::TokenReply> reply = discord::ReadTokenReply(json);
  if (reply && reply->accessToken.empty()) {
    __builtin_trap();
  }
  discord::ReadTokenInfo(json, std::chrono::system_clock::now());
  return 0;
}

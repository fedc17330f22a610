// Every gateway frame comes from the network: the reader must refuse or take any bytes without
// crashing, and what it takes must survive the socket's own reads of READY data.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "websocket/gateway_payload.h"
#include "websocket/json_utils.h"
#include "websocket/state/feature_flags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<discord::GatewayPayload> payload = discord::ReadGatewayPayload(text);
  if (!payload) {
    return 0;
  }
  if (!payload->root.isObject()) {
    __builtin_trap();
  }
  discord::state::FeatureFlags flags(nullptr);
  flags.ParseFlags(payload->Data());
  (void)flags.IsGatewayEventDisabled("Users", payload->eventName);
  const Json::Value& application = discord::JsonMember(payload->Data(), "application");
  (void)discord::JsonAsText(discord::JsonMember(application, "id"));
  // What the socket sends back is written by the same writer and must read again.
  if (!discord::ReadGatewayPayload(discord::WriteGatewayPayload(payload->root))) {
    __builtin_trap();
  }
  return 0;
}

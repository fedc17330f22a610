// The flat functions that open a message or the connected-games settings in the Discord app.
#include "bridge/bridge_object.h"
#include "bridge/bridge_open.h"
#include "bridge/parvela_discord_bridge.h"

extern "C" {

bool parvela_discord_bridge_open_message(ParvelaDiscordBridge* bridge, const char* message_id) {
  if (bridge == nullptr) return false;
  const auto id = bridge::parse_id(message_id);
  if (!id) return false;
  try {
    return bridge->post([core = bridge->core, id = *id] { bridge::run_open_message(*core, id); });
  } catch (...) {
    report_bridge_exception("open_message");
    return false;
  }
}

bool parvela_discord_bridge_open_social_settings(ParvelaDiscordBridge* bridge) {
  if (bridge == nullptr) return false;
  try {
    return bridge->post([core = bridge->core] { bridge::run_open_settings(*core); });
  } catch (...) {
    report_bridge_exception("open_social_settings");
    return false;
  }
}

}  // extern "C"

/*
 * Forwards open requests to the library client, doing nothing when the core has none; the empty
 * callbacks drop each result.
 */
#include "bridge/bridge_open.h"

namespace bridge {

void run_open_message(BridgeCore& core, std::uint64_t message_id) {
  if (!core.client) return;
  core.client->OpenMessageInDiscord(
      message_id, [] {}, [](velmorapp::ClientResult) {});
}

void run_open_settings(BridgeCore& core) {
  if (!core.client) return;
  core.client->OpenConnectedGamesSettingsInDiscord([](velmorapp::ClientResult) {});
}

}  // namespace bridge

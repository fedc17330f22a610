// The open-in-app tasks: the library opens a message or the connected-games settings in the
// Discord app (or the browser). Nothing is reported back, whatever the outcome.
#pragma once

#include <cstdint>

#include "bridge/bridge_core.h"

namespace bridge {

void run_open_message(BridgeCore& core, std::uint64_t message_id);
void run_open_settings(BridgeCore& core);

}  // namespace bridge

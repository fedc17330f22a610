// The edge of every libuv callback of the RPC link: nothing may unwind into C.
#pragma once

#include <exception>

#include "websocket/sdk_logger.h"

namespace discord::rpc {

// Runs `body`; an exception (a handler's failure, an allocation that failed) is logged and
// dropped.
template <typename F>
void GuardCallback(const char* where, F&& body) noexcept {
  try {
    body();
  } catch (const std::exception& error) {
    DISCORD_LOG(Error, where, " failed: ", error.what());
  } catch (...) {
    DISCORD_LOG(Error, where, " failed");
  }
}

}  // namespace discord::rpc

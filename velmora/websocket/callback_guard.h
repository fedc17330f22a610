// The edge between C callbacks (libuv, OpenSSL) or loop tasks and the transport's C++ code: no
// exception may cross it. What escapes a listener or handler is logged and dropped there.
#pragma once

#include <exception>

#include "websocket/sdk_logger.h"

namespace discord {

template <typename F>
void GuardCallback(const char* what, F&& body) noexcept {
  try {
    body();
  } catch (const std::exception& error) {
    DISCORD_LOG(Error, what, " failed: ", error.what());
  } catch (...) {
    DISCORD_LOG(Error, what, " failed");
  }
}

}  // namespace discord

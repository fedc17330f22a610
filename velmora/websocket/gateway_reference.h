// The client's hold on its current gateway socket.
//
// The socket itself belongs to the loop thread: it is set, replaced, used and dropped there, so
// its last owner always lets it go on that thread (its timers and connection live there). Other
// threads ask only whether a function is switched off; for them the socket's feature flags are
// published through an atomic shared pointer, so a caller never reads a reference that the loop
// is replacing, and a copy it holds can be released on any thread.
#pragma once

#include <atomic>
#include <memory>
#include <string_view>

#include "websocket/gateway_socket.h"
#include "websocket/state/feature_flags.h"

namespace discord {

class GatewayReference {
 public:
  // Loop thread.
  void Set(std::shared_ptr<GatewaySocket> socket) {
    flags_.store(socket ? socket->FeatureFlags() : nullptr);
    socket_ = std::move(socket);
  }
  void Reset() { Set(nullptr); }
  const std::shared_ptr<GatewaySocket>& Get() const { return socket_; }

  // Any thread.
  bool HasGateway() const { return flags_.load() != nullptr; }
  // False without a gateway: nothing is switched off before the service said so.
  bool IsFunctionDisabled(std::string_view function) const {
    const std::shared_ptr<state::FeatureFlags> flags = flags_.load();
    return flags && flags->IsFunctionDisabled(function);
  }

 private:
  std::shared_ptr<GatewaySocket> socket_;
  std::atomic<std::shared_ptr<state::FeatureFlags>> flags_;
};

}  // namespace discord

// The client's hold on its current gateway socket.
//
// The socket itself belongs to the loop thread: it is set, replaced, used and dropped there, so
// its last owner always lets it go on that thread (its timers and connection live there). Other
// threads ask only whether a function is switched off; for them the socket's feature flags are
// published under a mutex, so a caller never reads a reference that the loop is replacing, and a
// copy it holds can be released on any thread. (Not std::atomic<std::shared_ptr>: libstdc++ 12
// releases its internal lock after a load with relaxed order, which leaves the load racing the
// next store; ThreadSanitizer reports it.)
#pragma once

#include <memory>
#include <mutex>
#include <string_view>

#include "websocket/gateway_socket.h"
#include "websocket/state/feature_flags.h"

namespace discord {

class GatewayReference {
 public:
  // Loop thread.
  void Set(std::shared_ptr<GatewaySocket> socket) {
    std::shared_ptr<state::FeatureFlags> flags = socket ? socket->FeatureFlags() : nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      flags_.swap(flags);
    }
    socket_ = std::move(socket);
  }
  void Reset() { Set(nullptr); }
  const std::shared_ptr<GatewaySocket>& Get() const { return socket_; }

  // Any thread.
  bool HasGateway() const { return Flags() != nullptr; }
  // False without a gateway: nothing is switched off before the service said so.
  bool IsFunctionDisabled(std::string_view function) const {
    const std::shared_ptr<state::FeatureFlags> flags = Flags();
    return flags && flags->IsFunctionDisabled(function);
  }

 private:
  std::shared_ptr<state::FeatureFlags> Flags() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return flags_;
  }

  std::shared_ptr<GatewaySocket> socket_;
  mutable std::mutex mutex_;
  std::shared_ptr<state::FeatureFlags> flags_;
};

}  // namespace discord

// Opens a page of the Discord desktop app, or the same page of the website when the app cannot.
//
// The app is asked over the RPC link only when the link reaches READY and the user logged into
// the app is the user signed in here; an app that is absent, unreachable, signed in as someone
// else or refusing the command leaves the browser to show the page (the desktop's default
// handler). Either way the callback reports success: it tells that the page was opened
// somewhere, not where. Only a missing RPC manager or gateway is refused, with type InvalidState.
//
// Loop thread only; callbacks run there too, at once for a refusal and later otherwise. When the
// link resets after the app was asked and before it answered, the callback is not called.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/client_result.h"
#include "websocket/rpc/rpc_manager.h"

namespace discord {

// What deep links read of the chat client's gateway connection.
class IGatewayIdentity {
 public:
  virtual ~IGatewayIdentity() = default;
  // The application id that the gateway's READY announced; 0 before.
  virtual uint64_t ApplicationId() const = 0;
  // The id of the user signed in through the gateway; nothing before its READY.
  virtual std::optional<uint64_t> CurrentUserId() const = 0;
};

class IDeepLinkManager {
 public:
  using Callback = std::function<void(const ClientResult& result)>;

  virtual ~IDeepLinkManager() = default;
  // The connected-games settings. `callback` may be empty.
  virtual void OpenConnectedGamesSettings(Callback callback) = 0;
};

class DeepLinkManager final : public IDeepLinkManager {
 public:
  // `webBase` is the service's web address; pages are appended to it as they are.
  DeepLinkManager(std::shared_ptr<IGatewayIdentity> gateway, std::shared_ptr<rpc::Manager> rpc,
                  std::string webBase);

  void OpenConnectedGamesSettings(Callback callback) override;

 private:
  std::shared_ptr<IGatewayIdentity> gateway_;
  std::shared_ptr<rpc::Manager> rpc_;
  std::string webBase_;
};

std::unique_ptr<IDeepLinkManager> CreateDeepLinkManager(std::shared_ptr<IGatewayIdentity> gateway,
                                                        std::shared_ptr<rpc::Manager> rpc,
                                                        std::string webBase);

}  // namespace discord

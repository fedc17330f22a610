/*
 * Opening the settings page happens in two asynchronous steps on the RPC manager. The first
 * callback runs once the link is ready or has failed and decides between the DEEP_LINK command and
 * the browser; the second receives the app's answer and can still turn to the browser. Both carry
 * their own copies of the fallback address and the caller's callback and never touch the
 * DeepLinkManager itself, so destroying it midway does not disturb them.
 */
#include "websocket/deeplink_manager.h"

#include <utility>

#include "common/process_utils.h"
#include "websocket/sdk_logger.h"

namespace discord {
namespace {

// Calling an empty std::function throws std::bad_function_call, so this check is what lets callers
// pass no callback.
void Report(const IDeepLinkManager::Callback& callback, const ClientResult& result) {
  if (callback) {
    callback(result);
  }
}

Json::Value ConnectedGamesArgs() {
  Json::Value params(Json::objectValue);
  params["section"] = "CONTENT_AND_SOCIAL";
  params["subsection"] = "CONNECTED_GAMES";
  Json::Value args(Json::objectValue);
  args["type"] = "USER_SETTINGS";
  args["params"] = std::move(params);
  return args;
}

}  // namespace

DeepLinkManager::DeepLinkManager(std::shared_ptr<IGatewayIdentity> gateway,
                                 std::shared_ptr<rpc::Manager> rpc, std::string webBase)
    : gateway_(std::move(gateway)), rpc_(std::move(rpc)), webBase_(std::move(webBase)) {}

void DeepLinkManager::OpenConnectedGamesSettings(Callback callback) {
  // Both refusals come before anything is asked of the RPC manager, and they run the callback
  // before this method returns.
  if (!rpc_) {
    Report(callback, FailedResult(ErrorType::InvalidState, "RPC manager not initialized"));
    return;
  }
  if (!gateway_) {
    Report(callback, FailedResult(ErrorType::InvalidState, "Gateway not initialized"));
    return;
  }
  // The path brings its own slash, so a base ending in one would yield two.
  std::string fallback = webBase_ + "/feature/connected-games";
  // The id is read afresh on each call and set before the wait below is queued.
  rpc_->SetClientId(gateway_->ApplicationId());
  // The continuation may outlive this object (the client core replaces it at every gateway
  // connection) and waits inside the RPC manager, so it holds neither strongly.
  rpc_->PerformAfterReady([weakGateway = std::weak_ptr<IGatewayIdentity>(gateway_),
                           weakRpc = std::weak_ptr<rpc::Manager>(rpc_),
                           fallback = std::move(fallback),
                           callback = std::move(callback)](const rpc::Response& response) {
    // Locking once, up front, keeps both objects alive until this callback returns.
    const std::shared_ptr<IGatewayIdentity> gateway = weakGateway.lock();
    const std::shared_ptr<rpc::Manager> rpc = weakRpc.lock();
    // This is tested before the response, so a vanished gateway gives an error and no page even
    // when the link failed too.
    if (!gateway) {
      Report(callback, FailedResult(ErrorType::InvalidState, "Gateway not initialized"));
      return;
    }
    const std::optional<uint64_t> signedIn = gateway->CurrentUserId();
    // The order matters: rpc and signedIn are each tested before they are dereferenced. With 555
    // signed in here and 556 in the app, the last test sends the page to the browser.
    if (!rpc || !response.successful || !signedIn || rpc->ConnectedUserId() != *signedIn) {
      DISCORD_LOG(Info,
                  "Unable to connect to Discord client via RPC, falling back to web: ", fallback);
      util::SystemOpen(fallback);
      Report(callback, SuccessfulResult());
      return;
    }
    // The inner callback copies what it needs, since the closure around it may be gone when the
    // reply arrives.
    rpc->Request("DEEP_LINK", ConnectedGamesArgs(), std::nullopt,
                 [fallback, callback](const rpc::Response& reply) {
                   if (reply.successful) {
                     DISCORD_LOG(Info, "Connected games deep link RPC request successful");
                   } else {
                     DISCORD_LOG(Warning,
                                 "Connected games deep link RPC request failed. Falling back to "
                                 "web: ",
                                 fallback);
                     util::SystemOpen(fallback);
                   }
                   Report(callback, SuccessfulResult());
                 });
  });
}

std::unique_ptr<IDeepLinkManager> CreateDeepLinkManager(std::shared_ptr<IGatewayIdentity> gateway,
                                                        std::shared_ptr<rpc::Manager> rpc,
                                                        std::string webBase) {
  return std::make_unique<DeepLinkManager>(std::move(gateway), std::move(rpc), std::move(webBase));
}

}  // namespace discord

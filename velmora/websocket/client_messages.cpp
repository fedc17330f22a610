// discord::Client: sending direct messages.
#include <utility>

#include "common/uv/threaded_event_loop.h"
#include "websocket/api_client.h"
#include "websocket/client.h"
#include "websocket/gateway_socket.h"
#include "websocket/http_response.h"
#include "websocket/json_utils.h"
#include "websocket/sdk_logger.h"
#include "websocket/state/feature_flags.h"
#include "websocket/state/guilds.h"
#include "websocket/state/messages.h"
#include "websocket/state/users.h"

namespace discord {
namespace {

constexpr const char* kSendUserMessage = "SendUserMessage";

// The "id" of a reply, whatever its status; 0 when absent or not a decimal text.
uint64_t MessageId(const Json::Value& json) {
  const Json::Value& id = JsonMember(json, "id");
  return id.isString() ? JsonAsUInt64(id).value_or(0) : 0;
}

}  // namespace

bool Client::IsDisabled(const std::string& functionName) const {
  const std::shared_ptr<GatewaySocket> gateway = GatewayIfAny();
  if (!gateway || !gateway->FeatureFlags() ||
      !gateway->FeatureFlags()->IsFunctionDisabled(functionName)) {
    return false;
  }
  DISCORD_LOG(Warning, functionName, " is currently disabled.");
  return true;
}

void Client::SendUserMessage(uint64_t recipientId, std::string content, MessageCallback callback) {
  SendUserMessageWithMetadata(recipientId, std::move(content), {}, std::move(callback));
}

void Client::SendUserMessageWithMetadata(uint64_t recipientId, std::string content,
                                         std::map<std::string, std::string> metadata,
                                         MessageCallback callback) {
  if (IsDisabled(kSendUserMessage)) {
    if (callback) {
      callback(DisabledApiResult, 0);
    }
    return;
  }
  if (!GatewayIfAny()) {
    if (callback) {
      callback(ClientNotReadyResult, 0);
    }
    return;
  }
  // The status is not consulted: a disconnected client keeps its gateway and still sends over
  // HTTP with the authorization it has.
  WeakPerformAsync([this, recipientId, content = std::move(content), metadata = std::move(metadata),
                    callback = std::move(callback)]() mutable {
    apiClient_->SendUserMessage(
        recipientId, content, metadata,
        [this, flag = cancellation_, callback = std::move(callback)](http::HttpResponse response) {
          if (flag.IsCancelled()) {
            return;
          }
          const Json::Value& json = response.GetJson();
          const uint64_t messageId = MessageId(json);
          if (IsSuccessfulStatusCode(response.Status()) && response.Error().empty()) {
            // The stores learn the message as if the gateway had announced it, before the
            // caller hears of it; the gateway's own announcement then changes nothing.
            if (users_) {
              users_->OnMessageCreate(json);
            }
            if (guilds_) {
              guilds_->OnMessageCreate(json);
            }
            if (messages_) {
              messages_->OnMessageCreate(json);
            }
          }
          if (callback) {
            callback(response.GetApiResult(), messageId);
          }
        });
  });
}

}  // namespace discord

// discord::Client: opening a message or the connected-games settings in Discord.
#include <utility>

#include "common/process_utils.h"
#include "common/uv/threaded_event_loop.h"
#include "websocket/channel_handle.h"
#include "websocket/client.h"
#include "websocket/deeplink_manager.h"
#include "websocket/gateway_socket.h"
#include "websocket/message_handle.h"
#include "websocket/rpc/rpc_manager.h"
#include "websocket/sdk_logger.h"
#include "websocket/state/guilds.h"
#include "websocket/state/messages.h"
#include "websocket/state/users.h"

namespace discord {
namespace {

// Calling an empty std::function throws, so results pass through this check and a caller may leave
// the callback out.
void Report(const Client::ResultCallback& callback, const ClientResult& result) {
  if (callback) {
    callback(result);
  }
}

// What the deep links read of a client: the application id that READY gave and the user signed
// in while Ready. Loop thread.
class ClientGatewayIdentity final : public IGatewayIdentity {
 public:
  // Holds a plain reference, so the identity must not be used after the client is gone.
  explicit ClientGatewayIdentity(const Client& client) : client_(client) {}
  uint64_t ApplicationId() const override { return client_.GetApplicationId(); }
  std::optional<uint64_t> CurrentUserId() const override {
    const std::optional<UserHandle> user = client_.GetCurrentUserV2();
    return user ? std::optional<uint64_t>(user->Id()) : std::nullopt;
  }

 private:
  const Client& client_;
};

}  // namespace

// Stops at the first refusal. A non-empty `error` tells the caller that the ids were not filled
// in.
Client::MessageDeepLinkFields Client::ResolveMessageDeepLinkingFields(uint64_t messageId) const {
  MessageDeepLinkFields fields;
  std::shared_ptr<state::Users> users;
  std::shared_ptr<state::Guilds> guilds;
  std::shared_ptr<state::Messages> messages;
  {
    // The lock covers just the copying of the pointers. The copies keep the stores alive, so the
    // lookups below run without gatewayMutex_.
    std::lock_guard<std::mutex> lock(gatewayMutex_);
    if (!gateway_) {
      fields.error = "Client not ready";
      return fields;
    }
    users = users_;
    guilds = guilds_;
    messages = messages_;
  }
  const std::optional<MessageHandle> message =
      messages ? messages->GetMessageHandle(messageId) : std::nullopt;
  if (!message) {
    fields.error = "Message not found";
    return fields;
  }
  const std::optional<UserHandle> current = GetCurrentUserV2();
  // The channel id is looked up among the users: a hit means it is a user's id, and with a
  // provisional current user the message is refused.
  if (current && current->IsProvisional() && users && users->GetUser(message->ChannelId())) {
    fields.error = "Messages between two provisional users cannot be opened in Discord";
    return fields;
  }
  fields.messageId = messageId;
  fields.authorId = message->AuthorId();
  fields.channelId = message->ChannelId();
  // A channel the store does not know is no error; channelType then keeps its default.
  if (guilds) {
    if (const std::optional<ChannelHandle> channel = guilds->GetChannel(fields.channelId)) {
      fields.channelType = channel->Type();
    }
  }
  if (const std::optional<AdditionalContent> content = message->AdditionalContent()) {
    fields.additionalContentType = AdditionalContentTypeToString(content->type);
  }
  return fields;
}

void Client::OpenMessageInDiscord(uint64_t messageId, std::function<void()> mergeRequired,
                                  ResultCallback callback) {
  // Runs on the caller's thread, so a refusal is reported before the call returns; the rest is
  // handed to the loop.
  const MessageDeepLinkFields fields = ResolveMessageDeepLinkingFields(messageId);
  if (!fields.error.empty()) {
    Report(callback, FailedResult(ErrorType::InvalidState, fields.error));
    return;
  }
  // Without a guild id the path takes "@me": message 7 in channel 5 becomes webBase_ +
  // "/channels/@me/5/7".
  const std::string guild = fields.guildId ? std::to_string(*fields.guildId) : "@me";
  const std::string channel = std::to_string(fields.channelId);
  const std::string message = std::to_string(fields.messageId);
  std::string url = webBase_ + "/channels/" + guild + "/" + channel + "/" + message;
  // Accounts are never provisional on this system's road (no account merge), so the message
  // opens at once; the merge-required callback is kept for the interface only.
  (void)mergeRequired;
  WeakPerformAsync([this, guild, channel, message, url = std::move(url),
                    callback = std::move(callback)]() mutable {
    // The client id is set ahead of PerformAfterReady; the gateway's id wins, and applicationId_
    // serves when there is no gateway.
    rpcManager_->SetClientId(gateway_ ? gateway_->ApplicationId() : applicationId_.load());
    rpcManager_->PerformAfterReady(
        [this, flag = cancellation_, guild, channel, message, url, callback](rpc::Response ready) {
          // The flag is a copy and is tested before `this` is touched, since the answer may come
          // after the client has cancelled its work.
          if (flag.IsCancelled()) {
            return;
          }
          const std::optional<UserHandle> current = GetCurrentUserV2();
          // The desktop app is used just when it is signed in as the same user: app user 999
          // against current user 1000 goes to the web. Opening the page counts as success.
          if (!ready.successful || !current || rpcManager_->ConnectedUserId() != current->Id()) {
            DISCORD_LOG(Info,
                        "Unable to connect to Discord client via RPC, falling back to web: ", url);
            util::SystemOpen(url);
            Report(callback, SuccessfulResult());
            return;
          }
          Json::Value args(Json::objectValue);
          args["guild_id"] = guild;
          args["channel_id"] = channel;
          args["message_id"] = message;
          // A pid of zero is not sent; the argument is left out instead.
          if (const int32_t pid = gameWindowPid_.load(); pid != 0) {
            args["pid"] = static_cast<Json::UInt>(pid);
          }
          // This callback captures the url and not `this`. A refused command still ends in a
          // successful report, because the web page takes over.
          rpcManager_->Request(
              "OPEN_MESSAGE", std::move(args), std::nullopt,
              [flag, url, callback](rpc::Response reply) {
                if (flag.IsCancelled()) {
                  return;
                }
                if (reply.successful) {
                  DISCORD_LOG(Info, "Deep link RPC request successful");
                } else {
                  DISCORD_LOG(Warning, "Deep link RPC request failed. Falling back to web: ", url);
                  util::SystemOpen(url);
                }
                Report(callback, SuccessfulResult());
              });
        });
  });
}

void Client::OpenConnectedGamesSettingsInDiscord(ResultCallback callback) {
  // Even the refusals are reported from the loop, unlike those of OpenMessageInDiscord, so a
  // caller has to wait for the callback.
  WeakPerformAsync([this, callback = std::move(callback)]() mutable {
    if (!gateway_) {
      Report(callback, ClientNotReadyResult);
      return;
    }
    const std::optional<UserHandle> current = GetCurrentUserV2();
    if (current && current->IsProvisional()) {
      Report(callback,
             FailedResult(ErrorType::InvalidState,
                          "Cannot open connected games settings because user is provisional"));
      return;
    }
    if (!gatewayIdentity_) {
      gatewayIdentity_ = std::make_shared<ClientGatewayIdentity>(*this);
    }
    // The manager is a local of this task, so the result callback carries its own copy of the flag
    // and the caller's callback.
    DeepLinkManager links(gatewayIdentity_, rpcManager_, webBase_);
    links.OpenConnectedGamesSettings(
        [flag = cancellation_, callback = std::move(callback)](const ClientResult& result) {
          if (!flag.IsCancelled()) {
            Report(callback, result);
          }
        });
  });
}

}  // namespace discord

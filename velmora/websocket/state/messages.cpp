/*
 * Turns gateway message events and direct-message history pages into shared records and reports
 * changes through the installed callbacks. A record stands once in messages_ and is referenced by
 * a channel window, a partner window or both; refCounts_ holds how many windows contain it, and
 * the record is dropped when that count reaches zero. A create event passes through ReadKeys,
 * Render, GetRecipientId and StoreMessage before its callback runs, while history pages fill just
 * the partner window and report nothing. READY has to come first, because the partner lookup and
 * the invite test use the ids it stores.
 */
#include "websocket/state/messages.h"

#include <algorithm>
#include <utility>

#include "websocket/http_response.h"
#include "websocket/json_utils.h"
#include "websocket/markup.h"
#include "websocket/sdk_logger.h"

namespace discord::state {
namespace {

// Zero marks an id that could not be read. Creation drops a message whose own id is zero, and
// deletion skips its author check when the author id is zero.
struct MessageKeys {
  uint64_t id = 0;
  bool lobby = false;
  uint64_t channelId = 0;
  uint64_t authorId = 0;
};

// A lobby message is keyed by its lobby id, so lobbies and channels share channelWindows_. With
// "lobby_id" 9 the result is channelId 9 and lobby true, and GetRecipientId then answers 0.
MessageKeys ReadKeys(const Json::Value& d) {
  MessageKeys keys;
  keys.id = SnowflakeMember(d, "id");
  keys.lobby = HasMember(d, "lobby_id");
  keys.channelId = SnowflakeMember(d, keys.lobby ? "lobby_id" : "channel_id");
  keys.authorId = SnowflakeMember(JsonMember(d, "author"), "id");
  return keys;
}

}  // namespace

Messages::Messages(const std::shared_ptr<Users>& users, const std::shared_ptr<Guilds>& guilds,
                   GatewayLifetime gateway, std::shared_ptr<uv::ThreadedEventLoop> loop)
    : users_(users), guilds_(guilds), gateway_(std::move(gateway)), loop_(std::move(loop)) {}

GatewayEventHandlers Messages::GetGatewayEventHandlers() {
  // weak_from_this gives a usable pointer only once a shared_ptr owns the store, so the handlers
  // cannot be collected from the constructor.
  auto bind = [weak = weak_from_this()](auto handle) { return BindGatewayHandler(weak, handle); };
  GatewayEventHandlers handlers;
  handlers.emplace_back("READY", bind(&Messages::OnReady));
  handlers.emplace_back("MESSAGE_CREATE", bind(&Messages::OnMessageCreate));
  handlers.emplace_back("LOBBY_MESSAGE_CREATE", bind(&Messages::OnMessageCreate));
  handlers.emplace_back("MESSAGE_UPDATE", bind(&Messages::OnMessageUpdate));
  handlers.emplace_back("LOBBY_MESSAGE_UPDATE", bind(&Messages::OnMessageUpdate));
  handlers.emplace_back("MESSAGE_DELETE", bind(&Messages::OnMessageDelete));
  handlers.emplace_back("LOBBY_MESSAGE_DELETE", bind(&Messages::OnMessageDelete));
  handlers.emplace_back("PRESENCE_UPDATE", bind(&Messages::OnPresenceUpdate));
  return handlers;
}

void Messages::SetMessageCreatedCallback(MessageCallback callback) {
  messageCreated_ = std::move(callback);
}

void Messages::SetMessageUpdatedCallback(MessageCallback callback) {
  messageUpdated_ = std::move(callback);
}

void Messages::SetMessageDeletedCallback(DeletedCallback callback) {
  messageDeleted_ = std::move(callback);
}

void Messages::OnReady(const Json::Value& d) {
  currentUserId_ = SnowflakeMember(JsonMember(d, "user"), "id");
  const Json::Value& application = JsonMember(d, "application");
  // A READY without application ids leaves the earlier values in place, while the user id above is
  // overwritten each time.
  if (HasMember(application, "id")) {
    applicationId_ = SnowflakeMember(application, "id");
  }
  if (HasMember(application, "parent_id")) {
    parentApplicationId_ = SnowflakeMember(application, "parent_id");
  }
}

// Missing content renders as empty text. This runs with mutex_ held for updates and history but
// without it for new messages, so it must not lock mutex_ itself.
std::string Messages::Render(const Json::Value& d) const {
  std::string content = JsonAsText(JsonMember(d, "content")).value_or(std::string());
  std::weak_ptr<Users> users = users_;
  return markup::RenderPlaintext(std::move(content),
                                 [users](uint64_t id) -> std::optional<std::string> {
                                   // The lambda holds the users store weakly; once that store is
                                   // gone, a mention is treated like one of a user without a
                                   // global name.
                                   if (std::shared_ptr<Users> store = users.lock()) {
                                     return store->GetGlobalName(id);
                                   }
                                   return std::nullopt;
                                 });
}

// Adds the message to one window and counts it; the caller holds mutex_. A duplicate, or an id too
// old for a full window, returns false and leaves the counts as they were.
bool Messages::InsertIntoBuffer(uint64_t messageId, const std::shared_ptr<Message>& message,
                                std::unordered_map<uint64_t, Window>& windows, uint64_t key) {
  const Window::InsertResult result = windows[key].insert(messageId, message);
  if (!result.inserted) {
    return false;
  }
  // The evicted message has lost this window only. A direct message counted 2 drops to 1 here and
  // stays in messages_ until the other window lets go of it too.
  if (result.evicted) {
    DecrementMessageRefCount(result.evictedId);
  }
  ++refCounts_[messageId];
  return true;
}

// Called with mutex_ held, once per window a message leaves. The last call erases the record from
// messages_, so an iterator to that entry must not be used afterwards.
void Messages::DecrementMessageRefCount(uint64_t messageId) {
  auto it = refCounts_.find(messageId);
  if (it == refCounts_.end()) {
    return;
  }
  if (--it->second == 0) {
    refCounts_.erase(it);
    messages_.erase(messageId);
  }
}

Messages::Stored Messages::StoreMessage(const Json::Value& d, uint64_t messageId,
                                        uint64_t channelId, std::string shown,
                                        uint64_t recipientId) {
  std::lock_guard lock(mutex_);
  // A message first seen in a history page stands in the partner window alone; its gateway copy
  // now adds the channel window and raises the count from 1 to 2. Where it already stands, insert
  // refuses it and the count is unchanged.
  if (auto it = messages_.find(messageId); it != messages_.end()) {
    std::shared_ptr<Message> existing = it->second;
    InsertIntoBuffer(messageId, existing, channelWindows_, channelId);
    if (recipientId != 0) {
      InsertIntoBuffer(messageId, existing, partnerWindows_, recipientId);
    }
    return {false, existing};
  }
  auto message = std::make_shared<Message>(d, std::move(shown), recipientId);
  bool inserted = InsertIntoBuffer(messageId, message, channelWindows_, channelId);
  if (recipientId != 0) {
    // The insertion stands left of the || so that it runs even when the channel window has
    // accepted the message.
    inserted = InsertIntoBuffer(messageId, message, partnerWindows_, recipientId) || inserted;
  }
  // Both windows refused it, so no count exists. Storing it anyway would leave a record that no
  // eviction or delete could remove.
  if (!inserted) {
    return {false, nullptr};
  }
  messages_.emplace(messageId, message);
  return {true, message};
}

void Messages::OnMessageCreate(const Json::Value& d) {
  const MessageKeys keys = ReadKeys(d);
  std::shared_ptr<Users> users = users_.lock();
  // A message without a readable id could be neither found nor deleted again.
  if (!users || keys.id == 0 || users->IsBlocked(keys.authorId)) {
    return;
  }
  // Rendering and the partner lookup lock other stores, and both finish before StoreMessage takes
  // mutex_.
  std::string shown = Render(d);
  const uint64_t recipientId = GetRecipientId(keys.channelId, keys.lobby);
  const Stored stored = StoreMessage(d, keys.id, keys.channelId, std::move(shown), recipientId);
  // Duplicates and refused messages are not new. A refused one carries a null record, so this test
  // has to precede the reads below.
  if (stored.isNew) {
    // Records change only on this thread, so the new one is read here without the lock.
    const bool invite = stored.message->activity &&
                        stored.message->IsFromApplication(applicationId_, parentApplicationId_);
    // Activity invites of this application belong to a feature this library does not offer;
    // they are not reported as messages.
    if (!invite && messageCreated_) {
      messageCreated_(keys.id);
    }
  }
  InvokeDispatchCallbacks();
}

// Answers the id to report, or 0 when the message is not held, the author differs or FromJson
// returns false. An update without an author reads as author 0 and so does not match a message
// with a real one.
uint64_t Messages::MessageUpdate(const Json::Value& d) {
  const uint64_t id = SnowflakeMember(d, "id");
  const uint64_t authorId = SnowflakeMember(JsonMember(d, "author"), "id");
  std::lock_guard lock(mutex_);
  auto it = messages_.find(id);
  if (it == messages_.end() || it->second->authorId != authorId) {
    return 0;
  }
  Message& message = *it->second;
  // An update without content keeps the text already rendered, for instance when just other fields
  // change.
  if (HasMember(d, "content")) {
    message.content = Render(d);
  }
  return message.FromJson(d) ? id : 0;
}

void Messages::OnMessageUpdate(const Json::Value& d) {
  // MessageUpdate has released mutex_ by now, so the callback may call the readers.
  if (const uint64_t id = MessageUpdate(d); id != 0 && messageUpdated_) {
    messageUpdated_(id);
  }
  InvokeDispatchCallbacks();
}

void Messages::MessageDelete(uint64_t channelId, uint64_t messageId, uint64_t authorId,
                             bool lobby) {
  {
    std::lock_guard lock(mutex_);
    if (auto it = messages_.find(messageId); it != messages_.end()) {
      // Delete events may omit the author, so 0 is accepted. A different author ends the call
      // before the callback, and the delete goes unreported.
      if (authorId != 0 && authorId != it->second->authorId) {
        return;
      }
      // The count falls once for each window that really held the message. The second decrement
      // can erase the record, which is why the author was compared first and the iterator is not
      // read again.
      if (auto window = channelWindows_.find(channelId);
          window != channelWindows_.end() && window->second.erase(messageId)) {
        DecrementMessageRefCount(messageId);
      }
      if (const uint64_t partner = GetRecipientId(channelId, lobby); partner != 0) {
        if (auto window = partnerWindows_.find(partner);
            window != partnerWindows_.end() && window->second.erase(messageId)) {
          DecrementMessageRefCount(messageId);
        }
      }
    }
  }
  // Reached for messages that are not held as well, so the client also hears of deletes for
  // messages that were evicted or not seen.
  if (messageDeleted_) {
    messageDeleted_(messageId, channelId);
  }
}

void Messages::OnMessageDelete(const Json::Value& d) {
  const MessageKeys keys = ReadKeys(d);
  MessageDelete(keys.channelId, keys.id, keys.authorId, keys.lobby);
  InvokeDispatchCallbacks();
}

void Messages::OnPresenceUpdate(const Json::Value&) {
  // Pending activity invites are re-checked here; this library raises none, so there is
  // nothing to do.
}

// Callers hold mutex_, and this takes no lock. The cast is needed because the readers are const
// while a handle takes a non-const store.
MessageHandle Messages::MakeHandle(std::shared_ptr<Message> message) const {
  return MessageHandle(std::move(message), gateway_,
                       std::const_pointer_cast<Messages>(shared_from_this()));
}

std::optional<MessageHandle> Messages::GetMessageHandle(uint64_t messageId) const {
  std::lock_guard lock(mutex_);
  auto it = messages_.find(messageId);
  if (it == messages_.end()) {
    return std::nullopt;
  }
  return MakeHandle(it->second);
}

size_t Messages::GetMessageCount(uint64_t channelId) const {
  std::lock_guard lock(mutex_);
  auto it = channelWindows_.find(channelId);
  return it == channelWindows_.end() ? 0 : it->second.size();
}

std::vector<MessageHandle> Messages::GetDmMessages(uint64_t userId, size_t limit) const {
  std::lock_guard lock(mutex_);
  std::vector<MessageHandle> handles;
  auto it = partnerWindows_.find(userId);
  if (it == partnerWindows_.end()) {
    return handles;
  }
  // Entries ascend by id, so walking backwards gives the newest first: ids 5, 8 and 9 with a limit
  // of 2 answer 9, 8. A limit of 0 answers nothing.
  const auto& entries = it->second.entries();
  for (auto entry = entries.rbegin(); entry != entries.rend() && handles.size() < limit; ++entry) {
    handles.push_back(MakeHandle(entry->second));
  }
  return handles;
}

size_t Messages::GetDmMessagesCount(uint64_t userId) const {
  std::lock_guard lock(mutex_);
  auto it = partnerWindows_.find(userId);
  return it == partnerWindows_.end() ? 0 : it->second.size();
}

uint64_t Messages::GetRecipientId(uint64_t channelId, bool lobby) const {
  if (lobby) {
    return 0;
  }
  std::shared_ptr<Guilds> guilds = guilds_.lock();
  if (!guilds) {
    return 0;
  }
  // Stays locked until the return, because the channel's type and recipients are read through a
  // pointer shared with the guilds store.
  std::lock_guard lock(guilds->Mutex());
  std::shared_ptr<Channel> channel = guilds->GetChannelDirectNoLock(channelId);
  if (!channel || (channel->type != Channel::kDm && channel->type != Channel::kEphemeralDm)) {
    return 0;
  }
  // With self 10 and recipients 10 and 7 the answer is 7. A channel that lists nobody but the user
  // answers 0.
  const uint64_t self = currentUserId_.load();
  for (uint64_t recipient : channel->recipients) {
    if (recipient != self) {
      return recipient;
    }
  }
  return 0;
}

std::vector<MessageHandle> Messages::ProcessDmMessagesResponse(const http::HttpResponse& response) {
  if (!IsSuccessfulStatusCode(response.Status())) {
    DISCORD_LOG(Error, "Failed to get DM messages, status: ", response.Status(),
                ", error: ", response.Error());
    return {};
  }
  const Json::Value& body = response.GetJson();
  if (!body.isArray() || body.empty() || !users_.lock()) {
    DISCORD_LOG(Info, "ProcessDmMessagesResponse: Empty or invalid JSON response");
    return {};
  }
  if (!HasMember(body[0], "channel_id")) {
    DISCORD_LOG(Error, "ProcessDmMessagesResponse: Missing channel_id in first message");
    return {};
  }
  // The first message's channel decides the partner for the whole page, so a page must come from a
  // single channel. A group or unknown channel gives 0 and nothing is stored.
  const uint64_t recipientId = GetRecipientId(SnowflakeMember(body[0], "channel_id"), false);
  if (recipientId == 0) {
    return {};
  }
  return InsertDMsChronologically(recipientId, body);
}

std::vector<MessageHandle> Messages::InsertDMsChronologically(uint64_t userId,
                                                              const Json::Value& array) {
  std::vector<MessageHandle> handles;
  std::shared_ptr<Users> users = users_.lock();
  if (!users || !array.isArray() || array.empty()) {
    return handles;
  }
  std::lock_guard lock(mutex_);
  // The service lists newest first; the window is filled oldest first.
  for (Json::ArrayIndex i = array.size(); i-- > 0;) {
    const Json::Value& d = array[i];
    const MessageKeys keys = ReadKeys(d);
    // A message already held is answered with its existing record, and neither its windows nor its
    // count change.
    if (auto held = messages_.find(keys.id); held != messages_.end()) {
      handles.push_back(MakeHandle(held->second));
      continue;
    }
    if (keys.id == 0 || users->IsBlocked(keys.authorId)) {
      continue;
    }
    auto message = std::make_shared<Message>(d, Render(d), userId);
    // A full window refuses a message older than all it holds; that message is neither stored nor
    // answered.
    if (InsertIntoBuffer(keys.id, message, partnerWindows_, userId)) {
      messages_.emplace(keys.id, message);
      handles.push_back(MakeHandle(std::move(message)));
    }
  }
  // The walk collected handles oldest first, and callers expect the page's own order back.
  std::reverse(handles.begin(), handles.end());
  return handles;
}

// The callback is tried at once and queued only if it answers false, so it may run many times
// before it succeeds.
void Messages::AddDispatchCallback(DispatchCallback callback) {
  if (callback()) {
    return;
  }
  DISCORD_LOG(Verbose, "Message dispatch callback not ready to be invoked, queueing.");
  dispatchCallbacks_.push_back(std::move(callback));
}

void Messages::InvokeDispatchCallbacks() {
  for (auto it = dispatchCallbacks_.begin(); it != dispatchCallbacks_.end(); ++it) {
    // At most one callback completes per pass: the first to answer true is removed and the rest
    // wait for the next event. Returning straight away also avoids using the erased iterator.
    if ((*it)()) {
      dispatchCallbacks_.erase(it);
      return;
    }
    DISCORD_LOG(Verbose, "Message dispatch callback not ready to be invoked.");
  }
}

}  // namespace discord::state

// The recent messages the library has seen: a window of the 200 newest per channel and per
// direct-message partner, and the reports of messages created, edited and deleted.
//
// Handlers and history insertion run on the loop thread; readers and message handles run on
// any thread. The mutex is not recursive and no operation takes it twice. Lock order: while
// holding it the store may take the guilds store's lock and the Users store's lock, never the
// reverse. Callbacks run after the mutex is released.
#pragma once

#include <json/json.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "websocket/message_handle.h"
#include "websocket/state/guilds.h"
#include "websocket/state/users.h"

namespace discord {

namespace http {
class HttpResponse;
}

// An id-ordered map of at most Capacity entries. Service ids grow with time, so a full map keeps
// the newest entries: it refuses an id smaller than every id it holds and otherwise evicts its
// smallest id.
template <typename Key, typename Value, size_t Capacity>
class FixedSizeMap {
 public:
  struct InsertResult {
    bool inserted = false;
    Key evictedId{};
    bool evicted = false;
  };

  InsertResult insert(const Key& id, Value value) {
    InsertResult result;
    if (entries_.contains(id)) {
      return result;
    }
    if (entries_.size() >= Capacity) {
      auto smallest = entries_.begin();
      if (id < smallest->first) {
        return result;
      }
      result.evictedId = smallest->first;
      result.evicted = true;
      entries_.erase(smallest);
    }
    entries_.emplace(id, std::move(value));
    result.inserted = true;
    return result;
  }

  bool erase(const Key& id) { return entries_.erase(id) != 0; }
  size_t size() const { return entries_.size(); }
  // Ascending by id.
  const std::map<Key, Value>& entries() const { return entries_; }

 private:
  std::map<Key, Value> entries_;
};

namespace state {

class Messages : public GatewayModule, public std::enable_shared_from_this<Messages> {
 public:
  static constexpr size_t kWindowSize = 200;
  using Window = FixedSizeMap<uint64_t, std::shared_ptr<Message>, kWindowSize>;
  using MessageCallback = std::function<void(uint64_t messageId)>;
  using DeletedCallback = std::function<void(uint64_t messageId, uint64_t channelId)>;

  Messages(const std::shared_ptr<Users>& users, const std::shared_ptr<Guilds>& guilds,
           GatewayLifetime gateway, std::shared_ptr<uv::ThreadedEventLoop> loop);
  Messages(const Messages&) = delete;
  Messages& operator=(const Messages&) = delete;

  GatewayEventHandlers GetGatewayEventHandlers() override;

  // Installed and cleared by the client on the loop thread; an empty callback is skipped.
  void SetMessageCreatedCallback(MessageCallback callback);
  void SetMessageUpdatedCallback(MessageCallback callback);
  void SetMessageDeletedCallback(DeletedCallback callback);

  // Gateway handlers, and the entry of a sent direct message's reply (loop thread).
  void OnReady(const Json::Value& d);
  void OnMessageCreate(const Json::Value& d);
  void OnMessageUpdate(const Json::Value& d);
  void OnMessageDelete(const Json::Value& d);
  void OnPresenceUpdate(const Json::Value& d);

  // Readers (any thread).
  std::optional<MessageHandle> GetMessageHandle(uint64_t messageId) const;
  size_t GetMessageCount(uint64_t channelId) const;
  // The newest direct messages exchanged with the user, newest first.
  std::vector<MessageHandle> GetDmMessages(uint64_t userId, size_t limit) const;
  size_t GetDmMessagesCount(uint64_t userId) const;
  // The other participant of a one-to-one channel the guilds store knows, else 0. Takes only
  // the guilds store's lock.
  uint64_t GetRecipientId(uint64_t channelId, bool lobby) const;

  // History pages (loop thread): messages listed newest first are inserted oldest first into
  // the partner window; answers handles of the messages held, newest first.
  std::vector<MessageHandle> ProcessDmMessagesResponse(const http::HttpResponse& response);
  std::vector<MessageHandle> InsertDMsChronologically(uint64_t userId, const Json::Value& array);

  void AddDispatchCallback(DispatchCallback callback);
  void InvokeDispatchCallbacks();

  std::mutex& Mutex() const { return mutex_; }
  std::shared_ptr<Users> UsersStore() const { return users_.lock(); }
  std::shared_ptr<Guilds> GuildsStore() const { return guilds_.lock(); }
  uint64_t ApplicationId() const { return applicationId_.load(); }
  uint64_t ParentApplicationId() const { return parentApplicationId_.load(); }

 private:
  struct Stored {
    bool isNew = false;
    std::shared_ptr<Message> message;
  };

  std::string Render(const Json::Value& d) const;
  bool InsertIntoBuffer(uint64_t messageId, const std::shared_ptr<Message>& message,
                        std::unordered_map<uint64_t, Window>& windows, uint64_t key);
  void DecrementMessageRefCount(uint64_t messageId);
  Stored StoreMessage(const Json::Value& d, uint64_t messageId, uint64_t channelId,
                      std::string shown, uint64_t recipientId);
  uint64_t MessageUpdate(const Json::Value& d);
  void MessageDelete(uint64_t channelId, uint64_t messageId, uint64_t authorId, bool lobby);
  MessageHandle MakeHandle(std::shared_ptr<Message> message) const;

  std::unordered_map<uint64_t, std::shared_ptr<Message>> messages_;
  std::unordered_map<uint64_t, Window> channelWindows_;
  std::unordered_map<uint64_t, Window> partnerWindows_;
  std::unordered_map<uint64_t, uint64_t> refCounts_;
  MessageCallback messageCreated_;
  MessageCallback messageUpdated_;
  DeletedCallback messageDeleted_;
  mutable std::mutex mutex_;
  // Written by READY on the loop thread; the application ids are also read by handles.
  std::atomic<uint64_t> currentUserId_{0};
  std::atomic<uint64_t> applicationId_{0};
  std::atomic<uint64_t> parentApplicationId_{0};
  std::weak_ptr<Users> users_;
  std::weak_ptr<Guilds> guilds_;
  GatewayLifetime gateway_;
  std::shared_ptr<uv::ThreadedEventLoop> loop_;
  std::list<DispatchCallback> dispatchCallbacks_;
};

}  // namespace state
}  // namespace discord

// One chat message as the library keeps it, and the copyable handle that reads it.
//
// The messages store creates and updates the record on the loop thread under its mutex. While
// the gateway socket lives, each read of a handle takes that mutex; Author, Recipient and Channel
// read the id that way first and then ask the Users or guilds store under its own lock, never
// holding two store locks at once. A handle keeps its record alive after the store dropped it.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "websocket/channel_handle.h"
#include "websocket/user_handle.h"

namespace discord {

namespace state {
class Messages;
}

enum class AdditionalContentType : uint32_t {
  Other = 0,
  Attachment = 1,
  Poll = 2,
  VoiceMessage = 3,
  Thread = 4,
  Embed = 5,
  Sticker = 6,
};

struct AdditionalContent {
  AdditionalContentType type = AdditionalContentType::Other;
  std::optional<std::string> title;
  uint8_t count = 1;

  friend bool operator==(const AdditionalContent&, const AdditionalContent&) = default;
};

struct MessageActivity {
  uint32_t type = 0;
  std::optional<std::string> partyId;
};

struct Message {
  uint64_t id = 0;
  uint64_t channelId = 0;  // "lobby_id", else "channel_id"
  std::string content;     // as shown: rendered by the message markup
  uint64_t authorId = 0;
  uint64_t recipientId = 0;      // the other participant of a direct message, else 0
  uint64_t editedTimestamp = 0;  // ms since the Unix epoch; 0 until edited
  uint64_t flags = 0;
  std::optional<MessageActivity> activity;
  std::optional<uint64_t> applicationId;
  std::optional<uint64_t> parentApplicationId;
  std::optional<uint32_t> disclosureType;
  std::string rawContent;  // "content" as sent
  std::map<std::string, std::string> metadata;
  std::map<std::string, std::string> moderationMetadata;
  std::optional<discord::AdditionalContent> additionalContent;

  // Bit 16 of the flags: sent from a game.
  static constexpr uint64_t kSentFromGameFlag = uint64_t{1} << 16;

  Message(const Json::Value& json, std::string shownContent, uint64_t recipient);

  // Applies a message object (at creation and for each edit) and answers whether it counts a
  // change. The channel id, the metadata and the edited time never count; moderation metadata,
  // "application_id" and a thread's or poll's title always do.
  bool FromJson(const Json::Value& json);

  // Whether the message belongs to the application with these ids.
  bool IsFromApplication(uint64_t application, uint64_t parentApplication) const;
};

class MessageHandle {
 public:
  MessageHandle(std::shared_ptr<Message> message, GatewayLifetime gateway,
                std::weak_ptr<state::Messages> messages);

  uint64_t Id() const;
  uint64_t ChannelId() const;
  uint64_t AuthorId() const;
  std::optional<discord::AdditionalContent> AdditionalContent() const;
  std::string Content() const;
  std::string RawContent() const;
  uint64_t RecipientId() const;
  std::optional<uint64_t> ApplicationId() const;
  std::optional<uint32_t> DisclosureType() const;
  std::map<std::string, std::string> Metadata() const;
  std::map<std::string, std::string> ModerationMetadata() const;
  uint64_t EditedTimestamp() const;
  // The creation time carried by the id, ms since the Unix epoch.
  uint64_t SentTimestamp() const;
  // Sent from this application with the game flag; false without a live gateway.
  bool SentFromGame() const;
  std::optional<UserHandle> Author() const;
  std::optional<UserHandle> Recipient() const;
  std::optional<ChannelHandle> Channel() const;

 private:
  std::shared_ptr<state::Messages> LiveStore() const;
  template <typename F>
  auto Read(F&& read) const;
  std::optional<UserHandle> LookUpUser(uint64_t id) const;

  std::shared_ptr<Message> message_;
  GatewayLifetime gateway_;
  std::weak_ptr<state::Messages> messages_;
};

// "Other", "Attachment", ...; "Unknown: " and the number for any other value.
std::string AdditionalContentTypeToString(AdditionalContentType type);

}  // namespace discord

/*
 * Turns message JSON into a Message record and reads that record through handles. Creation and
 * edits share FromJson, which updates the fields and then has SummariseContent derive the summary
 * from the same object and the shown text. The handle's plain getters go through Read, which
 * copies a value out, under the store's mutex when LiveStore finds one. Author, Recipient and
 * Channel first fetch an id this way and only then turn to another store, so the first lock is
 * already released.
 */
#include "websocket/message_handle.h"

#include <mutex>
#include <string_view>
#include <utility>

#include "common/time_utils.h"
#include "websocket/json_utils.h"
#include "websocket/state/guilds.h"
#include "websocket/state/messages.h"
#include "websocket/state/users.h"

namespace discord {
namespace {

// The result always holds a value: a member that is neither text nor an integer, or that cannot be
// converted, gives 0. An id stored through here is therefore present even when the JSON lacks it.
std::optional<uint64_t> IdOf(const Json::Value& member) {
  if (!member.isString() && !member.isIntegral()) {
    return uint64_t{0};
  }
  return JsonAsUInt64(member).value_or(0);
}

// Only ever sets changed and never clears it, so one flag can gather the outcome of many calls.
template <typename T>
void Assign(T& field, T value, bool& changed) {
  if (!(field == value)) {
    field = std::move(value);
    changed = true;
  }
}

// Summary of what the message carries besides its text; the first rule that applies wins.
std::optional<AdditionalContent> SummariseContent(const Json::Value& json, const std::string& shown,
                                                  bool& titleTaken) {
  // Starts as type Other with count 1, which is what a message with no shown text and no matching
  // rule ends up with.
  AdditionalContent summary;
  if (HasMember(json, "thread")) {
    summary.type = AdditionalContentType::Thread;
    // titleTaken is set even when the title equals the stored one, which makes the caller count a
    // change each time. Without a string name the summary is still a Thread, just untitled.
    if (const Json::Value& name = JsonMember(JsonMember(json, "thread"), "name"); name.isString()) {
      summary.title = name.asString();
      titleTaken = true;
    }
    return summary;
  }
  // The presence of "poll" settles the type. A malformed question, such as the number 5, only
  // costs the title.
  if (HasMember(json, "poll")) {
    summary.type = AdditionalContentType::Poll;
    const Json::Value& question = JsonMember(JsonMember(json, "poll"), "question");
    if (const Json::Value& text = JsonMember(question, "text"); text.isString()) {
      summary.title = text.asString();
      titleTaken = true;
    }
    return summary;
  }
  // An empty "embeds" array falls through to the later rules, whereas "sticker_items" below counts
  // by presence, even when empty.
  if (const Json::Value& embeds = JsonMember(json, "embeds"); embeds.isArray() && !embeds.empty()) {
    summary.type = AdditionalContentType::Embed;
    return summary;
  }
  if (HasMember(json, "sticker_items")) {
    summary.type = AdditionalContentType::Sticker;
    return summary;
  }
  // Files beside a text are part of that text's message; only files alone are summarised.
  if (const Json::Value& attachments = JsonMember(json, "attachments");
      shown.empty() && attachments.isArray() && !attachments.empty()) {
    const Json::Value& first = attachments[0];
    const Json::Value& contentType = JsonMember(first, "content_type");
    // Only the first file decides. It needs both the "audio" prefix and a waveform: "video/audio"
    // fails the prefix test, and audio without a waveform is a plain attachment. A voice message
    // keeps count 1 even if more files follow.
    if (contentType.isString() && std::string_view(contentType.asString()).starts_with("audio") &&
        HasMember(first, "waveform")) {
      summary.type = AdditionalContentType::VoiceMessage;
    } else {
      summary.type = AdditionalContentType::Attachment;
      summary.count = static_cast<uint8_t>(attachments.size());
    }
    return summary;
  }
  // With text on show and no rule matched there is nothing to summarise; without text the default
  // Other is returned.
  if (!shown.empty()) {
    return std::nullopt;
  }
  return summary;
}

}  // namespace

// The switch has no default, so compilers can warn when a new enumerator is not handled. Values
// outside the enum reach the last line.
std::string AdditionalContentTypeToString(AdditionalContentType type) {
  switch (type) {
    case AdditionalContentType::Other:
      return "Other";
    case AdditionalContentType::Attachment:
      return "Attachment";
    case AdditionalContentType::Poll:
      return "Poll";
    case AdditionalContentType::VoiceMessage:
      return "VoiceMessage";
    case AdditionalContentType::Thread:
      return "Thread";
    case AdditionalContentType::Embed:
      return "Embed";
    case AdditionalContentType::Sticker:
      return "Sticker";
  }
  return "Unknown: " + std::to_string(static_cast<uint32_t>(type));
}

// The id, shown text and recipient are set here and not touched by FromJson. The summary depends
// on content being empty or not, so the shown text must be in place before FromJson runs.
Message::Message(const Json::Value& json, std::string shownContent, uint64_t recipient)
    : id(SnowflakeMember(json, "id")), content(std::move(shownContent)), recipientId(recipient) {
  FromJson(json);
}

// Absent members are not treated alike. Channel id, raw content, author and summary are taken anew
// from each object, while activity, application ids, flags, disclosure type and edited time keep
// their old values when missing.
bool Message::FromJson(const Json::Value& json) {
  bool changed = false;
  channelId = HasMember(json, "lobby_id") ? SnowflakeMember(json, "lobby_id")
                                          : SnowflakeMember(json, "channel_id");
  Assign(rawContent, JsonAsText(JsonMember(json, "content")).value_or(std::string()), changed);
  Assign(authorId, SnowflakeMember(JsonMember(json, "author"), "id"), changed);

  if (HasMember(json, "activity")) {
    const Json::Value& source = JsonMember(json, "activity");
    // The first activity counts as a change even if its fields equal the defaults; later ones
    // count only through the comparisons below.
    if (!activity) {
      activity.emplace();
      changed = true;
    }
    // A negative, oversized or non-integer type leaves the earlier one in place.
    if (const Json::Value& type = JsonMember(source, "type"); type.isIntegral() && type.isUInt()) {
      Assign(activity->type, type.asUInt(), changed);
    }
    const Json::Value& party = JsonMember(source, "party_id");
    // Unlike the type, a missing or non-string party id clears the stored one.
    Assign(activity->partyId,
           party.isString() ? std::optional<std::string>(party.asString()) : std::nullopt, changed);
  }

  // The nested object takes precedence over the flat ids. A missing "parent_id" is stored as 0,
  // whereas the flat form below leaves the parent as it was.
  if (HasMember(json, "application")) {
    const Json::Value& application = JsonMember(json, "application");
    Assign(applicationId, IdOf(JsonMember(application, "id")), changed);
    Assign(parentApplicationId, IdOf(JsonMember(application, "parent_id")), changed);
  } else if (HasMember(json, "application_id")) {
    applicationId = IdOf(JsonMember(json, "application_id"));
    if (HasMember(json, "parent_application_id")) {
      parentApplicationId = IdOf(JsonMember(json, "parent_application_id"));
    }
    changed = true;
  }

  if (HasMember(json, "flags")) {
    // Flags that are present but unreadable become 0, since IdOf falls back to it.
    if (std::optional<uint64_t> value = IdOf(JsonMember(json, "flags"))) {
      Assign(flags, *value, changed);
    }
  }
  if (const Json::Value& disclosure = JsonMember(json, "disclosure_type");
      disclosure.isIntegral() && disclosure.isUInt()) {
    Assign(disclosureType, std::optional<uint32_t>(disclosure.asUInt()), changed);
  }
  if (HasMember(json, "metadata")) {
    PopulateMapFromJson(JsonMember(json, "metadata"), metadata);
  }
  if (HasMember(json, "moderation_metadata")) {
    PopulateMapFromJson(JsonMember(json, "moderation_metadata"), moderationMetadata);
    changed = true;
  }

  bool titleTaken = false;
  // Built from this object alone: an edit that no longer carries the thread, poll or embeds loses
  // the earlier summary.
  std::optional<discord::AdditionalContent> summary = SummariseContent(json, content, titleTaken);
  // The order matters. Once both sides are known to agree on holding a value, a present summary
  // means additionalContent can be dereferenced as well.
  if (titleTaken || summary.has_value() != additionalContent.has_value() ||
      (summary && !(*summary == *additionalContent))) {
    changed = true;
  }
  additionalContent = std::move(summary);

  // A missing, null or unparsable time keeps the previous value.
  if (const Json::Value& edited = JsonMember(json, "edited_timestamp"); edited.isString()) {
    if (auto when = util::ParseISO8601(edited.asString())) {
      editedTimestamp = static_cast<uint64_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(when->time_since_epoch()).count());
    }
  }
  return changed;
}

// A parent of 0 must not match: messages without a parent store 0, so application 600 with parent
// 0 would otherwise claim a message of application 500 that also has parent 0.
bool Message::IsFromApplication(uint64_t application, uint64_t parentApplication) const {
  if (applicationId && *applicationId == application) {
    return true;
  }
  return parentApplication != 0 && parentApplicationId && *parentApplicationId == parentApplication;
}

// The handle shares ownership of the record but holds the store weakly, so it does not prolong the
// store's life.
MessageHandle::MessageHandle(std::shared_ptr<Message> message, GatewayLifetime gateway,
                             std::weak_ptr<state::Messages> messages)
    : message_(std::move(message)), gateway_(std::move(gateway)), messages_(std::move(messages)) {}

// Gives a store only while the gateway is alive too. The returned shared_ptr keeps the store, and
// with it the mutex, in existence while the caller uses them.
std::shared_ptr<state::Messages> MessageHandle::LiveStore() const {
  return gateway_.expired() ? nullptr : messages_.lock();
}

// The plain auto return type drops references, so the value is copied while the lock is held. The
// lock is declared after store and thus released before it. Without a live store the record is
// read unlocked.
template <typename F>
auto MessageHandle::Read(F&& read) const {
  if (std::shared_ptr<state::Messages> store = LiveStore()) {
    std::lock_guard lock(store->Mutex());
    return read(*message_);
  }
  return read(*message_);
}

uint64_t MessageHandle::Id() const {
  return Read([](const Message& m) { return m.id; });
}

uint64_t MessageHandle::ChannelId() const {
  return Read([](const Message& m) { return m.channelId; });
}

uint64_t MessageHandle::AuthorId() const {
  return Read([](const Message& m) { return m.authorId; });
}

// The return type is looked up at namespace scope here and means the struct. Inside the class the
// method of the same name hides it, hence the discord:: prefix there.
std::optional<AdditionalContent> MessageHandle::AdditionalContent() const {
  return Read([](const Message& m) { return m.additionalContent; });
}

std::string MessageHandle::Content() const {
  return Read([](const Message& m) { return m.content; });
}

std::string MessageHandle::RawContent() const {
  return Read([](const Message& m) { return m.rawContent; });
}

uint64_t MessageHandle::RecipientId() const {
  return Read([](const Message& m) { return m.recipientId; });
}

std::optional<uint64_t> MessageHandle::ApplicationId() const {
  return Read([](const Message& m) { return m.applicationId; });
}

std::optional<uint32_t> MessageHandle::DisclosureType() const {
  return Read([](const Message& m) { return m.disclosureType; });
}

std::map<std::string, std::string> MessageHandle::Metadata() const {
  return Read([](const Message& m) { return m.metadata; });
}

std::map<std::string, std::string> MessageHandle::ModerationMetadata() const {
  return Read([](const Message& m) { return m.moderationMetadata; });
}

uint64_t MessageHandle::EditedTimestamp() const {
  return Read([](const Message& m) { return m.editedTimestamp; });
}

uint64_t MessageHandle::SentTimestamp() const { return util::MsFromSnowflake(Id()); }

// Does not use Read, because the answer also needs the store's own application ids. Application
// and flags are tested under one lock, so both come from the same state of the record.
bool MessageHandle::SentFromGame() const {
  std::shared_ptr<state::Messages> store = LiveStore();
  if (!store) {
    return false;
  }
  const uint64_t application = store->ApplicationId();
  const uint64_t parent = store->ParentApplicationId();
  std::lock_guard lock(store->Mutex());
  return message_->IsFromApplication(application, parent) &&
         (message_->flags & Message::kSentFromGameFlag) != 0;
}

// Gives nothing once the gateway or either store is gone. The Users mutex is held across the
// NoLock lookup, and the messages mutex is not held at this point.
std::optional<UserHandle> MessageHandle::LookUpUser(uint64_t id) const {
  std::shared_ptr<state::Messages> store = LiveStore();
  std::shared_ptr<state::Users> users = store ? store->UsersStore() : nullptr;
  if (!users) {
    return std::nullopt;
  }
  std::lock_guard lock(users->Mutex());
  return users->GetUserNoLock(id);
}

// AuthorId runs to its end, including the release of its lock, before LookUpUser begins.
std::optional<UserHandle> MessageHandle::Author() const { return LookUpUser(AuthorId()); }

std::optional<UserHandle> MessageHandle::Recipient() const { return LookUpUser(RecipientId()); }

std::optional<ChannelHandle> MessageHandle::Channel() const {
  // Read before the guilds store is asked, so no messages lock is held during GetChannel.
  const uint64_t channelId = ChannelId();
  std::shared_ptr<state::Messages> store = LiveStore();
  std::shared_ptr<state::Guilds> guilds = store ? store->GuildsStore() : nullptr;
  if (!guilds) {
    return std::nullopt;
  }
  return guilds->GetChannel(channelId);
}

}  // namespace discord

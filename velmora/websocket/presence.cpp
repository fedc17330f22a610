/*
 * Turns the gateway's presence JSON into Presence fields and reports whether applying it altered
 * them. Presence::FromJson reads the status word, then the activity lists; Activity::FromJson
 * parses single elements, and Replace and Clear raise one shared changed flag as they write. A
 * part that is missing or has the wrong JSON kind leaves its field as it was, so partial updates
 * can be applied over an existing record. PresenceHandle reads such a record under the mutex of
 * the Users store while that store lives.
 */
#include "websocket/presence.h"

#include <array>
#include <mutex>
#include <utility>

#include "websocket/json_utils.h"
#include "websocket/state/users.h"

namespace discord {
namespace {

// Indexed by the numeric value of StatusType and cast back from the index, so the order here must
// match the enumerators: "idle" sits at 3, as StatusType::Idle does.
constexpr std::array<const char*, 8> kStatusWords = {"online", "offline",   "blocked",   "idle",
                                                     "dnd",    "invisible", "streaming", "unknown"};

constexpr int32_t kCustomStatusType = 4;

// A presence's status word; "blocked" is never taken from the service.
std::optional<StatusType> ReadStatusWord(const Json::Value& json) {
  const Json::Value& member = JsonMember(json, "status");
  if (!member.isString()) {
    return std::nullopt;
  }
  const std::string word = member.asString();
  for (size_t i = 0; i < kStatusWords.size(); ++i) {
    // Skipping Blocked here makes that word fall through to nullopt, like an unknown one.
    // StringToStatusType has no such exception.
    if (word == kStatusWords[i] && i != static_cast<size_t>(StatusType::Blocked)) {
      return static_cast<StatusType>(i);
    }
  }
  return std::nullopt;
}

// Ids are accepted as strings or as integers. Another kind gives nullopt, which stays distinct
// from an id of 0.
std::optional<uint64_t> ReadOptionalId(const Json::Value& json, const char* key) {
  const Json::Value& member = JsonMember(json, key);
  if (!member.isString() && !member.isIntegral()) {
    return std::nullopt;
  }
  return JsonAsUInt64(member);
}

// Empty when the type is missing or not integral, so the caller can tell that apart from a real
// type 0.
std::optional<int64_t> ReadType(const Json::Value& json) {
  const Json::Value& member = JsonMember(json, "type");
  if (!member.isIntegral()) {
    return std::nullopt;
  }
  return JsonAsInt64(member);
}

bool BelongsTo(const Activity& activity, uint64_t applicationId, uint64_t parentApplicationId) {
  if (activity.applicationId && *activity.applicationId == applicationId) {
    return true;
  }
  // A parent id of 0 means there is no parent; without this check, activities that carry a parent
  // id of 0 would match.
  return parentApplicationId != 0 && activity.parentApplicationId &&
         *activity.parentApplicationId == parentApplicationId;
}

// Compares before assigning, so re-applying an equal value leaves the flag alone. The flag is only
// ever raised, never lowered, which lets several calls share it.
template <typename T>
void Replace(std::optional<T>& field, T value, bool& changed) {
  if (!field || !(*field == value)) {
    field = std::move(value);
    changed = true;
  }
}

template <typename T>
void Clear(std::optional<T>& field, bool& changed) {
  if (field) {
    field.reset();
    changed = true;
  }
}

}  // namespace

const char* StatusTypeToString(StatusType status) {
  const auto index = static_cast<int32_t>(status);
  // Guards the array index against values cast from outside the enum. Online (0) takes this branch
  // too and gets the same word.
  if (index < 1 || index > 7) {
    return kStatusWords[0];
  }
  return kStatusWords[static_cast<size_t>(index)];
}

StatusType StringToStatusType(std::string_view text) {
  for (size_t i = 0; i < kStatusWords.size(); ++i) {
    if (text == kStatusWords[i]) {
      return static_cast<StatusType>(i);
    }
  }
  return StatusType::Online;
}

Activity Activity::FromJson(const Json::Value& json) {
  Activity activity;
  // A missing type becomes 0 here, which matters for hidden activities; Presence::FromJson drops
  // untyped elements of "activities" before parsing them.
  activity.type = static_cast<int32_t>(ReadType(json).value_or(0));
  if (const Json::Value& name = JsonMember(json, "name"); name.isString()) {
    activity.name = name.asString();
  }
  if (const Json::Value& state = JsonMember(json, "state"); state.isString()) {
    activity.state = state.asString();
  }
  if (const Json::Value& details = JsonMember(json, "details"); details.isString()) {
    activity.details = details.asString();
  }
  activity.applicationId = ReadOptionalId(json, "application_id");
  activity.parentApplicationId = ReadOptionalId(json, "parent_application_id");
  return activity;
}

Presence::Presence(const Json::Value& json, uint64_t applicationId, uint64_t parentApplicationId) {
  // The fields start from their in-class defaults, so a document without a usable status word
  // leaves the presence Offline.
  FromJson(json, applicationId, parentApplicationId);
}

bool Presence::FromJson(const Json::Value& json, uint64_t applicationId,
                        uint64_t parentApplicationId) {
  bool changed = false;
  if (std::optional<StatusType> word = ReadStatusWord(json); word && *word != status) {
    status = *word;
    changed = true;
  }

  if (const Json::Value& activities = JsonMember(json, "activities"); activities.isArray()) {
    bool sawCustomStatus = false;
    bool sawOwnActivity = false;
    for (const Json::Value& element : activities) {
      const std::optional<int64_t> type = ReadType(element);
      if (type == kCustomStatusType) {
        sawCustomStatus = true;
        const Json::Value& state = JsonMember(element, "state");
        // A custom status without a string "state" is stored as an empty string, not as an absent
        // one.
        Replace(customStatus, state.isString() ? state.asString() : std::string(), changed);
        continue;
      }
      // An empty type compares unequal to each of these numbers, so an element without a type is
      // skipped as well.
      if (type != 0 && type != 2 && type != 3 && type != 5) {
        continue;
      }
      Activity candidate = Activity::FromJson(element);
      if (BelongsTo(candidate, applicationId, parentApplicationId)) {
        sawOwnActivity = true;
        Replace(activity, std::move(candidate), changed);
      }
    }
    // Cleared after the loop rather than before it: clearing first would report a change even when
    // the same activity is still listed.
    if (!sawOwnActivity) {
      Clear(activity, changed);
    }
    if (!sawCustomStatus) {
      Clear(customStatus, changed);
    }
  }

  if (const Json::Value& hidden = JsonMember(json, "hidden_activities"); hidden.isArray()) {
    if (hidden.empty()) {
      Clear(hiddenActivity, changed);
    }
    for (const Json::Value& element : hidden) {
      // Neither type nor application is checked here. Each element overwrites the previous one, so
      // the last stays.
      Replace(hiddenActivity, Activity::FromJson(element), changed);
    }
  }
  return changed;
}

PresenceHandle::PresenceHandle(std::shared_ptr<Presence> presence,
                               std::weak_ptr<state::Users> users)
    : presence_(std::move(presence)), users_(std::move(users)) {}

StatusType PresenceHandle::Status() const {
  // The locked pointer keeps the store, and with it the mutex, alive for the read. The guard is
  // declared later and so releases the mutex before the pointer is dropped.
  if (std::shared_ptr<state::Users> users = users_.lock()) {
    std::lock_guard lock(users->Mutex());
    return presence_->status;
  }
  return presence_->status;
}

std::optional<Activity> PresenceHandle::GameActivity() const {
  if (std::shared_ptr<state::Users> users = users_.lock()) {
    std::lock_guard lock(users->Mutex());
    // The copy for the caller is made while the guard still holds the mutex.
    return presence_->activity;
  }
  return presence_->activity;
}

}  // namespace discord

// A user's online status and activities as the gateway reports them, and the value handle that
// reads one from any thread.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace discord {

namespace state {
class Users;
}

enum class StatusType : int32_t {
  Online = 0,
  Offline = 1,
  Blocked = 2,
  Idle = 3,
  Dnd = 4,
  Invisible = 5,
  Streaming = 6,
  Unknown = 7,
};

// The wire word of a status; a value outside 1..7 answers "online".
const char* StatusTypeToString(StatusType status);
// The status whose wire word is exactly `text` (case matters); any other text is Online.
StatusType StringToStatusType(std::string_view text);

// The part of the service's activity object the library keeps. Two activities are equal when
// every kept member is equal.
struct Activity {
  int32_t type = 0;
  std::string name;
  std::optional<std::string> state;
  std::optional<std::string> details;
  std::optional<uint64_t> applicationId;
  std::optional<uint64_t> parentApplicationId;

  static Activity FromJson(const Json::Value& json);
  friend bool operator==(const Activity&, const Activity&) = default;
};

struct Presence {
  StatusType status = StatusType::Offline;
  std::optional<std::string> customStatus;  // "state" of the activity of type 4
  std::optional<Activity> activity;         // the newest activity of this application
  std::optional<Activity> hiddenActivity;

  explicit Presence(StatusType initial) : status(initial) {}
  Presence(const Json::Value& json, uint64_t applicationId, uint64_t parentApplicationId);

  // Applies a presence object; answers whether any field changed. An unknown status word (and
  // "blocked") keeps the status; "activities" and "hidden_activities" count only when they are
  // arrays.
  bool FromJson(const Json::Value& json, uint64_t applicationId, uint64_t parentApplicationId);
};

// A copyable reader of one presence record. While the Users store that owns it lives, each read
// takes the store's lock; afterwards the record no longer changes and is read without one.
class PresenceHandle {
 public:
  PresenceHandle(std::shared_ptr<Presence> presence, std::weak_ptr<state::Users> users);

  StatusType Status() const;
  std::optional<Activity> GameActivity() const;

 private:
  std::shared_ptr<Presence> presence_;
  std::weak_ptr<state::Users> users_;
};

}  // namespace discord

// The service's user and relationship records, filled from its JSON objects.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <optional>
#include <string>

namespace discord {

// A service id: decimal text (digits up to the first other byte) or an unsigned integer; 0 for
// anything else, which no record of the service uses as an id.
uint64_t SnowflakeFromJson(const Json::Value& value);
// Whether `object` is an object with the member `key` (jsoncpp throws when asked of an array).
bool HasMember(const Json::Value& object, const char* key);
// SnowflakeFromJson of the member `key` of `object`.
uint64_t SnowflakeMember(const Json::Value& object, const char* key);

struct User {
  // Bit 23 of publicFlags marks a provisional account.
  static constexpr uint64_t kProvisionalFlag = uint64_t{1} << 23;

  uint64_t id = 0;
  std::string username;
  std::string discriminator;
  uint64_t publicFlags = 0;
  std::optional<std::string> avatar;  // hash
  std::optional<std::string> banner;  // hash
  std::optional<std::string> globalName;
  bool bot = false;
  bool system = false;
  bool mfaEnabled = false;
  uint32_t premiumType = 0;

  // Fills the record from a user object and answers whether a field other than the id changed.
  // The id ("id", decimal text) is always read. In a partial update (`partial`) an absent member
  // leaves its field alone; in a full one it resets it (optional texts are emptied by anything
  // but a text). "premium_type" is taken only when it is an unsigned integer.
  bool FromJson(const Json::Value& json, bool partial);
};

// The service's relationship number exactly as received, never mapped: 0 none (also a side that
// does not exist), 1 friend, 2 blocked, 3 incoming request; other numbers pass through.
using RelationshipType = int32_t;

// The tie between the current user and another user (`id`), once for the service and once for
// the game.
struct Relationship {
  uint64_t id = 0;
  RelationshipType type = 0;
  bool isSpamRequest = false;
  bool hasPlayedGame = false;

  Relationship() = default;
  Relationship(uint64_t otherId, RelationshipType relationshipType)
      : id(otherId), type(relationshipType) {}
  explicit Relationship(const Json::Value& json) { FromJson(json); }

  // Reads every field: a missing or ill-typed member gives its default.
  void FromJson(const Json::Value& json);
};

}  // namespace discord

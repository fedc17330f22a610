// The service's user record, filled from its JSON user objects.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <optional>
#include <string>

namespace discord {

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

}  // namespace discord

// The gateway's payload envelope: reading one received text frame and writing one payload.
//
// A frame is one JSON object {"op", "d", "s", "t"}. The reader never throws and never trusts a
// member's kind: a frame that is not a JSON object (malformed, trailing bytes, nested deeper than
// the parser allows) is refused as a whole; a member of the wrong kind reads as absent; a lone
// surrogate escape in a string reads as U+FFFD.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace discord {

enum class GatewayOpcode : int32_t {
  Dispatch = 0,
  Heartbeat = 1,
  Identify = 2,
  PresenceUpdate = 3,
  Resume = 6,
  InvalidSession = 9,
  Hello = 10,
  HeartbeatAck = 11,
  TestAck = 9999,
};

struct GatewayPayload {
  Json::Value root;
  // "op" when it is integral (an integral value beyond the signed 64-bit range reads as the
  // largest one, which no opcode uses).
  std::optional<int64_t> opcode;
  // "s" when it is integral and fits a signed 64-bit number.
  std::optional<int64_t> sequence;
  // "t" as text; empty when absent, null or not a text.
  std::string eventName;
  // Top-level "local_tests_ack_id" when it is an integer of 32 bits.
  std::optional<int32_t> testAckId;

  // "d", or null when absent.
  const Json::Value& Data() const;
};

// Nothing when `text` is not exactly one JSON object.
std::optional<GatewayPayload> ReadGatewayPayload(std::string_view text);

// The wire form of a sent payload: compact, members in ascending byte order of their keys, no
// final line break.
std::string WriteGatewayPayload(const Json::Value& payload);

}  // namespace discord

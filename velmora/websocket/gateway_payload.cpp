/*
 * Turns gateway text into a checked envelope and JSON values back into text. Reading parses
 * strictly first, then picks out each member separately, so one unusable member leaves its field
 * unset without losing the frame.
 */
#include "websocket/gateway_payload.h"

#include <limits>
#include <memory>

#include "websocket/json_utils.h"

namespace discord {
namespace {

std::optional<Json::Value> ParseObject(std::string_view text) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  builder["allowComments"] = false;
  // Text left after the first value fails the parse, so "{} {}" is refused.
  builder["failIfExtra"] = true;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  if (!ParseOutsideJson(*reader, text, root) || !root.isObject()) {
    return std::nullopt;
  }
  return root;
}

}  // namespace

const Json::Value& GatewayPayload::Data() const { return JsonMember(root, "d"); }

std::optional<GatewayPayload> ReadGatewayPayload(std::string_view text) {
  std::optional<Json::Value> root = ParseObject(text);
  if (!root) {
    return std::nullopt;
  }
  GatewayPayload payload;
  // The root moves in first because the member references below point into payload.root.
  payload.root = std::move(*root);
  const Json::Value& op = JsonMember(payload.root, "op");
  if (op.isIntegral()) {
    // 9223372036854775808 is integral but fails isInt64, so opcode becomes 9223372036854775807;
    // the same number in "s" leaves sequence empty.
    payload.opcode = op.isInt64() ? op.asInt64() : std::numeric_limits<int64_t>::max();
  }
  const Json::Value& sequence = JsonMember(payload.root, "s");
  if (sequence.isIntegral() && sequence.isInt64()) {
    payload.sequence = sequence.asInt64();
  }
  const Json::Value& name = JsonMember(payload.root, "t");
  if (name.isString()) {
    payload.eventName = name.asString();
  }
  const Json::Value& ack = JsonMember(payload.root, "local_tests_ack_id");
  if (ack.isIntegral() && ack.isInt()) {
    payload.testAckId = ack.asInt();
  }
  return payload;
}

std::string WriteGatewayPayload(const Json::Value& payload) {
  std::string text = WriteCompactJson(payload);
  // The empty check comes first because back() needs a character.
  if (!text.empty() && text.back() == '\n') {
    text.pop_back();
  }
  return text;
}

}  // namespace discord

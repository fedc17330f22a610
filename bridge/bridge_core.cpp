/*
 * Turns state changes into the JSON events the application receives, and holds the text and id
 * helpers of the bridge. A new state is stored under `cache_mutex`, written as text with its
 * detail passed through `json_escape`, and handed to `deliver`, which drops it once the bridge is
 * disabled. Id parsing and token wiping stand apart from that path.
 */
#include "bridge/bridge_core.h"

#include <unicode/utf8.h>

#include <algorithm>

namespace bridge {

std::string_view state_name(BridgeState state) {
  switch (state) {
    case BridgeState::Disconnected:
      return "disconnected";
    case BridgeState::Authorizing:
      return "authorizing";
    case BridgeState::Connected:
      return "connected";
    case BridgeState::Refreshing:
      return "refreshing";
    case BridgeState::RateLimited:
      return "rateLimited";
    case BridgeState::Error:
      return "error";
  }
  return "error";
}

void set_state(BridgeCore& core, BridgeState state, std::string_view detail) {
  bool changed = false;
  {
    // The lock covers only the compare and the store. The event function runs after its release,
    // so an application callback that needs this non-recursive mutex cannot deadlock here.
    std::lock_guard lock(core.cache_mutex);
    changed = core.state != state;
    core.state = state;
  }
  if (!changed && detail.empty()) return;
  std::string text = "{\"state\":\"";
  text += state_name(state);
  text += '"';
  if (!detail.empty()) {
    text += ",\"detail\":\"";
    text += json_escape(detail);
    text += '"';
  }
  text += '}';
  deliver(core, PARVELA_DISCORD_BRIDGE_EVENT_CONNECTION_STATE, text);
}

void deliver(BridgeCore& core, std::int32_t kind, std::string_view json) {
  if (!core.enabled.load() || core.event_function == nullptr) return;
  core.event_function(core.event_context, kind, reinterpret_cast<const std::uint8_t*>(json.data()),
                      json.size());
}

std::string json_escape(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x80) {
      // One character, or one maximal ill-formed part, from a window of at most 4 bytes: ICU's
      // indices are 32-bit.
      const auto window = static_cast<std::int32_t>(std::min<std::size_t>(4, text.size() - at));
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data() + at);
      std::int32_t length = 0;
      UChar32 c = 0;
      // Moves `length` past one character or ill-formed part, at least one byte, so the loop
      // always advances; `c` is negative for an ill-formed part. E2 82 at the end of the text
      // moves 2 and gives one replacement, while C0 AF takes two rounds and gives two.
      U8_NEXT(bytes, length, window, c);
      if (c < 0) {
        out += kReplacement;
      } else {
        out.append(text.substr(at, static_cast<std::size_t>(length)));
      }
      at += static_cast<std::size_t>(length);
      continue;
    }
    ++at;
    switch (byte) {
      case 0x22:
        out += "\\\"";
        break;
      case 0x5C:
        out += "\\\\";
        break;
      case 0x08:
        out += "\\b";
        break;
      case 0x09:
        out += "\\t";
        break;
      case 0x0A:
        out += "\\n";
        break;
      case 0x0C:
        out += "\\f";
        break;
      case 0x0D:
        out += "\\r";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0x0F];
        } else {
          out += static_cast<char>(byte);
        }
    }
  }
  return out;
}

std::optional<std::uint64_t> parse_id(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  std::uint64_t value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(*c - '0');
    // Tested before multiplying, because unsigned overflow wraps unseen. With 1844674407370955161
    // held, a next digit 5 gives a limit of 1844674407370955161 and passes; a 6 gives
    // 1844674407370955160 and is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (value == 0) return std::nullopt;
  return value;
}

void wipe_held_tokens(BridgeCore& core) {
  std::lock_guard lock(core.token_mutex);
  secrets::wipe(core.access_token);
  secrets::wipe(core.refresh_token);
}

}  // namespace bridge

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "error/json_error.h"

namespace discord::models {

// The bridge's answer at the end of one direct-message send (events "message sent", "message
// failed" and "rate limited"). Only `requestId` is required; absent and null read as none
// (`retryable` as false). A value of the wrong type, or a key given twice, refuses the whole
// record. Other keys are ignored.
struct NativeMessageEvent {
  std::string request_id{};
  std::optional<std::string> message_id{};
  std::optional<std::string> message{};
  std::optional<std::int32_t> error_code{};
  std::optional<std::int32_t> http_status{};
  bool retryable = false;
  std::optional<float> retry_after_seconds{};

  friend bool operator==(const NativeMessageEvent&, const NativeMessageEvent&) = default;
};

tl::expected<NativeMessageEvent, error::JsonError> read_native_message_event(std::string_view text);

// The double that prints as the float does in its shortest form (0.1f gives 0.1, not
// 0.10000000149011612): a retry-after goes back out as the bridge wrote it.
double widen_shortest(float value);

}  // namespace discord::models

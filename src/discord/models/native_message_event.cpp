/*
 * Parses one bridge answer into a NativeMessageEvent, and turns its float wait into a double for
 * output. The text must parse and be an object; a MemberReader then pulls out the known members
 * one at a time and remembers the first refusal instead of stopping at it. The caller therefore
 * has to check `failure()` after the last read, before it trusts any value.
 */
#include "discord/models/native_message_event.h"

#include <charconv>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "models/json_document.h"
#include "models/record_reader.h"

namespace discord::models {
namespace {

using ::models::json::Document;

// Reads the optional members of one object, refusing a repeated key or a wrong type.
class MemberReader {
 public:
  // Keeps a reference, so the document must outlive the reader; pointers returned by `find` point
  // into it too.
  explicit MemberReader(const Document& document) : document_(document) {}

  // The member, or null when absent or null; refuses a repeated key.
  const nlohmann::json* find(std::string_view key) {
    const auto& object = document_.value;
    const auto found = object.find(key);
    if (found == object.end()) return nullptr;
    // The parsed object holds one value per key, so a repeat shows only in the recorded structure.
    // This comes before the null test, so a repeated key is refused even when its value is null.
    if (document_.structure.repeats(::models::json::Structure::kRoot, key)) {
      fail(fmt::format("duplicate field `{}`", key));
      return nullptr;
    }
    return found->is_null() ? nullptr : &*found;
  }

  std::optional<std::string> text(std::string_view key) {
    const nlohmann::json* value = find(key);
    if (value == nullptr) return std::nullopt;
    if (!value->is_string()) return refuse(*value, "a string"), std::nullopt;
    return value->get<std::string>();
  }

  std::optional<std::int32_t> i32(std::string_view key) {
    const nlohmann::json* value = find(key);
    if (value == nullptr) return std::nullopt;
    // Unsigned goes first because `is_number_integer` is true for unsigned values as well. Read as
    // int64, 18446744073709551615 would become -1 and pass the range test; here it exceeds
    // 2147483647 and falls through to the refusal. A value such as 4.0E2 is a float and matches
    // neither branch.
    if (value->is_number_unsigned()) {
      const auto v = value->get<std::uint64_t>();
      if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        return static_cast<std::int32_t>(v);
      }
    } else if (value->is_number_integer()) {
      const auto v = value->get<std::int64_t>();
      if (v >= std::numeric_limits<std::int32_t>::min() &&
          v <= std::numeric_limits<std::int32_t>::max()) {
        return static_cast<std::int32_t>(v);
      }
    }
    return refuse(*value, "i32"), std::nullopt;
  }

  std::optional<bool> boolean(std::string_view key) {
    const nlohmann::json* value = find(key);
    if (value == nullptr) return std::nullopt;
    if (!value->is_boolean()) return refuse(*value, "a boolean"), std::nullopt;
    return value->get<bool>();
  }

  std::optional<float> number(std::string_view key) {
    const nlohmann::json* value = find(key);
    if (value == nullptr) return std::nullopt;
    if (!value->is_number()) return refuse(*value, "f32"), std::nullopt;
    return value->get<float>();
  }

  std::optional<error::JsonError>& failure() { return failure_; }

 private:
  void fail(std::string message) {
    // The first failure wins; later ones are dropped.
    if (!failure_) failure_ = error::JsonError{std::move(message)};
  }
  void refuse(const nlohmann::json& value, std::string_view expected) {
    if (!failure_) failure_ = ::models::json::invalid_type(value, expected);
  }

  const Document& document_;
  std::optional<error::JsonError> failure_;
};

}  // namespace

tl::expected<NativeMessageEvent, error::JsonError> read_native_message_event(
    std::string_view text) {
  auto document = ::models::json::parse_document(text);
  if (!document) return tl::unexpected(std::move(document.error()));
  if (!document->value.is_object()) {
    return tl::unexpected(
        ::models::json::invalid_type(document->value, "struct NativeMessageEvent"));
  }
  MemberReader reader(*document);
  auto request_id = reader.text("requestId");
  // Initializers run in the order written, so with several bad members the error names the
  // earliest one here, after `requestId`.
  NativeMessageEvent event{
      .message_id = reader.text("messageId"),
      .message = reader.text("message"),
      .error_code = reader.i32("errorCode"),
      .http_status = reader.i32("httpStatus"),
      .retryable = reader.boolean("retryable").value_or(false),
      .retry_after_seconds = reader.number("retryAfterSeconds"),
  };
  // Checked before the missing test: a numeric `requestId` also reads as none, and should be
  // reported as a wrong type, not as missing.
  if (reader.failure()) return tl::unexpected(std::move(*reader.failure()));
  if (!request_id) return tl::unexpected(error::JsonError{"missing field `requestId`"});
  event.request_id = std::move(*request_id);
  return event;
}

double widen_shortest(float value) {
  char buffer[64];
  const auto printed = std::to_chars(buffer, buffer + sizeof buffer, value);
  // Plain widening is the fallback should printing fail.
  double widened = value;
  if (printed.ec == std::errc()) std::from_chars(buffer, printed.ptr, widened);
  return widened;
}

}  // namespace discord::models

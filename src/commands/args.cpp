/*
 * Looks up keys in a command's JSON arguments and converts the values, turning every mismatch into
 * a rejection text. Required readers go through one lookup that reports absent keys, then check
 * the JSON type and name the value they found. No value is coerced between kinds: a number is not
 * accepted as text, nor text as a number.
 */
#include "commands/args.h"

#include <array>
#include <charconv>

#include <fmt/format.h>

namespace commands {
namespace {

// Shortest text that reads back as the same double, kept recognisable as a float: 3600.0 converts
// to "3600" and gets ".0" appended, while "1.5" is left alone. The "n" in the search set keeps
// "inf" and "nan" without a suffix.
std::string float_text(double value) {
  std::array<char, 64> buffer{};
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  std::string text(buffer.data(), ec == std::errc{} ? end : buffer.data());
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

std::string type_error(const nlohmann::json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json(value), expected);
}

}  // namespace

std::string describe_json(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>() ? "true" : "false");
    case nlohmann::json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
      return fmt::format("floating point `{}`", float_text(value.get<double>()));
    case nlohmann::json::value_t::string:
      // The replace handler matters: by default, dump throws on invalid UTF-8, and building a
      // rejection text would then fail itself.
      return "string " + value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

// The name is copied but the object is only referenced, so the JSON must outlive this reader.
Args::Args(std::string_view command, const nlohmann::json& object)
    : command_(command), object_(object) {}

Args::Rejection Args::missing(std::string_view key) const {
  return fmt::format("command {} missing required key {}", command_, key);
}

Args::Rejection Args::invalid(std::string_view key, std::string_view reason) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason);
}

// The pointer leads into the referenced object. A key holding null counts as found, so required
// readers reject it for its type, not as missing.
Args::Result<const nlohmann::json*> Args::find(std::string_view key) const {
  if (!object_.is_object()) return tl::make_unexpected(missing(key));
  auto it = object_.find(key);
  if (it == object_.end()) return tl::make_unexpected(missing(key));
  return &*it;
}

Args::Result<std::string> Args::text(std::string_view key) const {
  auto value = find(key);
  if (!value) return tl::make_unexpected(std::move(value).error());
  if (!(*value)->is_string())
    return tl::make_unexpected(invalid(key, type_error(**value, "a string")));
  return (*value)->get<std::string>();
}

// Does not use find(), because here an absent key is an answer and not a failure. An empty string
// is still a value.
Args::Result<std::optional<std::string>> Args::optional_text(std::string_view key) const {
  if (!object_.is_object()) return std::nullopt;
  auto it = object_.find(key);
  if (it == object_.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) return tl::make_unexpected(invalid(key, type_error(*it, "a string")));
  return it->get<std::string>();
}

Args::Result<std::vector<std::string>> Args::texts(std::string_view key) const {
  auto value = find(key);
  if (!value) return tl::make_unexpected(std::move(value).error());
  if (!(*value)->is_array()) {
    return tl::make_unexpected(invalid(key, type_error(**value, "a sequence")));
  }
  std::vector<std::string> items;
  items.reserve((*value)->size());
  // All or nothing: the first element that is not a string rejects the whole list, and the reason
  // describes that element.
  for (const auto& item : **value) {
    if (!item.is_string()) return tl::make_unexpected(invalid(key, type_error(item, "a string")));
    items.push_back(item.get<std::string>());
  }
  return items;
}

Args::Result<std::uint64_t> Args::u64(std::string_view key) const {
  auto value = find(key);
  if (!value) return tl::make_unexpected(std::move(value).error());
  const auto& number = **value;
  if (number.is_number_unsigned()) return number.get<std::uint64_t>();
  // Parsed non-negative integers are stored as unsigned and have returned above. What arrives here
  // is negative, such as -1, or a signed value put in by code, which is accepted from 0 up.
  if (number.is_number_integer()) {
    if (number.get<std::int64_t>() >= 0)
      return static_cast<std::uint64_t>(number.get<std::int64_t>());
    return tl::make_unexpected(
        invalid(key, fmt::format("invalid value: {}, expected u64", describe_json(number))));
  }
  // Floats end here even when whole, so 3600.0 is refused.
  return tl::make_unexpected(invalid(key, type_error(number, "u64")));
}

}  // namespace commands

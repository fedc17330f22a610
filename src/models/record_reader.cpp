/*
 * Reads typed fields out of a parsed JSON object and gathers failures instead of returning them
 * field by field. Each accessor looks its key up, checks the type and returns a plain default when
 * something is wrong, so a caller can read all fields in a row. The caller must then ask finish()
 * whether the values count. Two failures are kept apart: the first refusal, which stops further
 * lookups, and the first missing field, which does not.
 */
#include "models/record_reader.h"

#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace models::json {
namespace {

std::string dump(const nlohmann::json& value) {
  // Replaces bytes that are not UTF-8, so that building an error message does not throw.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

Node Node::child(std::string_view token, const nlohmann::json& child_value) const {
  // Scalars have no container number, and without a structure there is nothing to look up; the
  // child then carries no duplicate information.
  if (structure == nullptr || !child_value.is_structured()) return Node{child_value};
  const auto child_id = structure->child(id, token);
  // Every container of a parsed text is recorded; a miss would mean a value from elsewhere.
  if (!child_id) return Node{child_value};
  return Node{child_value, structure, *child_id};
}

std::string describe_unexpected(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return fmt::format("integer `{}`", dump(value));
    case nlohmann::json::value_t::number_float:
      return fmt::format("floating point `{}`", dump(value));
    case nlohmann::json::value_t::string:
      // The dump brings its own quotes and escapes, so the text abc is described as string "abc".
      return fmt::format("string {}", dump(value));
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "byte array";
  }
}

error::JsonError invalid_type(const nlohmann::json& value, std::string_view expected) {
  return error::JsonError{
      fmt::format("invalid type: {}, expected {}", describe_unexpected(value), expected)};
}

// A value that is not an object is refused at once, so later accessors return defaults without
// looking anything up.
ObjectReader::ObjectReader(const Node& node, std::string_view record_name) : node_(node) {
  if (!node_.value.is_object())
    fail(invalid_type(node_.value, fmt::format("struct {}", record_name)));
}

const nlohmann::json* ObjectReader::member(std::string_view key) {
  if (refused_) return nullptr;
  const auto found = node_.value.find(key);
  if (found == node_.value.end()) {
    // Only noted, so reading goes on: if "a" is missing and a later "b" has the wrong type,
    // finish() reports "b".
    if (!missing_) missing_ = error::JsonError{fmt::format("missing field `{}`", key)};
    return nullptr;
  }
  // The value holds just the last of the repeated members, so the repeat can be seen only in the
  // structure.
  if (node_.structure != nullptr && node_.structure->repeats(node_.id, key)) {
    fail(error::JsonError{fmt::format("duplicate field `{}`", key)});
    return nullptr;
  }
  return &*found;
}

void ObjectReader::fail(error::JsonError failure) {
  // The first refusal wins; later ones are dropped.
  if (!refused_) refused_ = std::move(failure);
}

void ObjectReader::refuse(const nlohmann::json& value, std::string_view expected) {
  fail(invalid_type(value, expected));
}

std::string ObjectReader::text(std::string_view key) {
  const nlohmann::json* value = member(key);
  if (value == nullptr) return {};
  if (!value->is_string()) {
    refuse(*value, "a string");
    return {};
  }
  return value->get<std::string>();
}

bool ObjectReader::boolean(std::string_view key) {
  const nlohmann::json* value = member(key);
  if (value == nullptr) return false;
  if (!value->is_boolean()) {
    refuse(*value, "a boolean");
    return false;
  }
  return value->get<bool>();
}

std::uint64_t ObjectReader::u64(std::string_view key) {
  const nlohmann::json* value = member(key);
  if (value == nullptr) return 0;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  // A value built in code (json(5)) is a signed integer even when it is not negative.
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  }
  if (value->is_number_integer()) {
    // A negative integer has the right type but not the right range: -1 is an "invalid value",
    // while 1.5 is an "invalid type".
    fail(error::JsonError{fmt::format("invalid value: integer `{}`, expected u64", dump(*value))});
  } else {
    refuse(*value, "u64");
  }
  return 0;
}

std::uint32_t ObjectReader::u32(std::string_view key) {
  const nlohmann::json* value = member(key);
  if (value == nullptr) return 0;
  if (value->is_number_integer()) {
    // Covers unsigned values too: is_number_integer is true for both integer kinds.
    const bool fits =
        value->is_number_unsigned()
            ? value->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()
            : value->get<std::int64_t>() >= 0 &&
                  value->get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max();
    // 4294967295 still fits; 4294967296 is refused rather than cut down to 0.
    if (fits) return static_cast<std::uint32_t>(value->get<std::uint64_t>());
    fail(error::JsonError{fmt::format("invalid value: integer `{}`, expected u32", dump(*value))});
    return 0;
  }
  refuse(*value, "u32");
  return 0;
}

std::optional<std::string> ObjectReader::optional_text(std::string_view key) {
  if (refused_) return std::nullopt;
  // Looks the key up itself first, because member() would note an absent key as a missing field.
  const auto found = node_.value.find(key);
  if (found == node_.value.end() || found->is_null()) {
    // Still refuse a repeated key, even when it holds null.
    if (found != node_.value.end()) member(key);
    return std::nullopt;
  }
  const nlohmann::json* value = member(key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) {
    refuse(*value, "a string");
    return std::nullopt;
  }
  return value->get<std::string>();
}

// Returns the word's position, so the caller's words must be in the order it gives the indexes
// meaning. A failure also returns 0, the index of the first word; only finish() tells the two
// apart.
std::size_t ObjectReader::enumeration(std::string_view key,
                                      std::span<const std::string_view> words) {
  const nlohmann::json* value = member(key);
  if (value == nullptr) return 0;
  if (!value->is_string()) {
    refuse(*value, "variant identifier");
    return 0;
  }
  const auto& word = value->get_ref<const std::string&>();
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (word == words[i]) return i;
  }
  fail(error::JsonError{
      fmt::format("unknown variant `{}`, expected one of `{}`", word, fmt::join(words, "`, `"))});
  return 0;
}

tl::expected<void, error::JsonError> ObjectReader::finish() {
  // The stored failure is moved out, so call finish() once, after the last field. A refusal goes
  // before a missing field, whichever came first.
  if (refused_) return tl::unexpected(std::move(*refused_));
  if (missing_) return tl::unexpected(std::move(*missing_));
  return {};
}

}  // namespace models::json

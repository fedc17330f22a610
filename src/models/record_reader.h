#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "error/json_error.h"
#include "models/json_document.h"

namespace models::json {

// A JSON value being read as (part of) a record. Values parsed from text carry their document's
// structure and their container number, so repeated keys can be refused; a value that cannot
// hold any (such as a parsed command argument) has no structure.
struct Node {
  const nlohmann::json& value;
  const Structure* structure = nullptr;
  std::uint32_t id = Structure::kRoot;

  // The node of a member or element of this container.
  Node child(std::string_view token, const nlohmann::json& child_value) const;
};

// Reads the members of one record object. Each getter is called once per field, in the record's
// declared order, and returns the value, or an empty value once something failed. finish() then
// gives the outcome, with the same precedence as a streaming reader: a refused member (wrong
// type, null, out of range, repeated key, not an object at all) first, else the first missing
// key in declared order. Keys the record does not read are ignored whatever they hold.
//
// Messages: "invalid type: string \"x\", expected struct AppSettings", "invalid type: null,
// expected a boolean", "invalid value: integer `-1`, expected u32", "duplicate field `locale`",
// "missing field `locale`", "unknown variant `Online`, expected one of `online`, `idle`".
class ObjectReader {
 public:
  ObjectReader(const Node& node, std::string_view record_name);
  ObjectReader(const ObjectReader&) = delete;
  ObjectReader& operator=(const ObjectReader&) = delete;

  std::string text(std::string_view key);
  bool boolean(std::string_view key);
  std::uint32_t u32(std::string_view key);
  std::uint64_t u64(std::string_view key);
  // Absent or null reads as none (for records whose optional keys may be left out).
  std::optional<std::string> optional_text(std::string_view key);
  // One of `words` (exact, case-sensitive); returns its index.
  std::size_t enumeration(std::string_view key, std::span<const std::string_view> words);
  // A nested record, read by `read` from the member's node.
  template <class T, class Read>
  T record(std::string_view key, Read&& read) {
    const nlohmann::json* value = member(key);
    if (value == nullptr) return T{};
    auto result = read(node_.child(key, *value));
    if (!result) {
      fail(std::move(result.error()));
      return T{};
    }
    return std::move(*result);
  }

  tl::expected<void, error::JsonError> finish();

 private:
  // The member under `key`, or null when it is missing, repeated or anything failed before.
  const nlohmann::json* member(std::string_view key);
  void fail(error::JsonError failure);
  void refuse(const nlohmann::json& value, std::string_view expected);

  const Node node_;
  std::optional<error::JsonError> refused_;
  std::optional<error::JsonError> missing_;
};

// "null", "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"", "sequence",
// "map": how a reader names a value it did not expect.
std::string describe_unexpected(const nlohmann::json& value);

// "invalid type: <what value is>, expected <expected>".
error::JsonError invalid_type(const nlohmann::json& value, std::string_view expected);

// Reads every element of a JSON array with `read`; the first refused element refuses the array.
template <class T, class Read>
tl::expected<std::vector<T>, error::JsonError> read_array(const Node& node, Read&& read) {
  if (!node.value.is_array()) return tl::unexpected(invalid_type(node.value, "a sequence"));
  std::vector<T> items;
  items.reserve(node.value.size());
  for (std::size_t i = 0; i < node.value.size(); ++i) {
    auto item = read(node.child(std::to_string(i), node.value[i]));
    if (!item) return tl::unexpected(std::move(item.error()));
    items.push_back(std::move(*item));
  }
  return items;
}

// Parses `text` (parse_document) and reads the value with `read`, refusing repeated keys.
template <class Read>
auto read_text(std::string_view text, Read&& read) -> decltype(read(std::declval<const Node&>())) {
  auto document = parse_document(text);
  if (!document) return tl::unexpected(std::move(document.error()));
  return read(Node{document->value, &document->structure});
}

}  // namespace models::json

#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace upload {

// Reads a reply body as exactly one JSON value with nothing but white space after it. Keys
// repeated inside one object are remembered, so that JsonRecord can refuse a repeated field of
// a record while plain maps keep the last value, as JSON object reading does. Failure texts are
// the reader's own (they only ever reach an error's internal cause).
tl::expected<nlohmann::json, std::string> parse_json_reply(std::string_view body);

// A view of one JSON object as the named record ("struct DeviceResponse"). Keys that the
// record does not ask for are ignored. Each accessor fails with a short text naming the field:
// "missing field `x`", "duplicate field `x`", "invalid type: ..., expected a string".
class JsonRecord {
 public:
  // Fails with "invalid type: <kind>, expected <struct name>" unless `value` is an object.
  static tl::expected<JsonRecord, std::string> open(const nlohmann::json& value,
                                                    std::string_view struct_name);

  tl::expected<std::string, std::string> required_string(std::string_view key) const;
  // Absent or null give nullopt.
  tl::expected<std::optional<std::string>, std::string> optional_string(std::string_view key) const;
  // Absent or null give nullopt; otherwise the value must be an object.
  tl::expected<std::optional<JsonRecord>, std::string> optional_record(
      std::string_view key, std::string_view struct_name) const;
  // An object of strings; a key repeated verbatim keeps its last value.
  tl::expected<std::map<std::string, std::string>, std::string> required_string_map(
      std::string_view key) const;

 private:
  JsonRecord(const nlohmann::json* object, std::string struct_name)
      : object_(object), struct_name_(std::move(struct_name)) {}
  tl::expected<const nlohmann::json*, std::string> field(std::string_view key) const;

  const nlohmann::json* object_;
  std::string struct_name_;
};

}  // namespace upload

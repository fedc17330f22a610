#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace models {

// Records are written as nlohmann::ordered_json, whose objects keep the order in which members
// were added: the declared field order of each record.
using Json = nlohmann::ordered_json;

// Compact JSON text: no blanks between tokens, non-ASCII and "/" as they are, control characters
// escaped (\u00XX in lower case). Bytes that are not UTF-8 become U+FFFD, so writing never
// throws. Numbers are written without the process locale.
std::string dump_compact(const Json& value);

// Compact JSON text of any record with a to_json(Json&, const T&) overload.
template <class T>
std::string to_json_text(const T& record) {
  return dump_compact(Json(record));
}

// An optional text as JSON: the text, or null.
inline Json optional_json(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace models

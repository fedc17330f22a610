#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "error/json_error.h"

namespace models::json {

// Where the objects and arrays of a parsed text lie, and which keys an object repeated.
// nlohmann's own parser keeps the last of two equal keys without a word; readers that must
// refuse a repeated field look here. Every object and array gets a number in parse order (the
// top-level one is 0); a child is found by its parent's number and its key (or its index as
// decimal text). Memory grows with the text, never with the nesting depth squared.
class Structure {
 public:
  static constexpr std::uint32_t kRoot = 0;

  // The number of the container found under `token` in container `parent`, if it is one.
  std::optional<std::uint32_t> child(std::uint32_t parent, std::string_view token) const;
  // Whether object `object` holds `key` more than once.
  bool repeats(std::uint32_t object, std::string_view key) const;

  void add_child(std::uint32_t parent, std::string token, std::uint32_t child);
  void add_repeat(std::uint32_t object, std::string key);

 private:
  std::map<std::pair<std::uint32_t, std::string>, std::uint32_t, std::less<>> children_;
  std::set<std::pair<std::uint32_t, std::string>, std::less<>> repeats_;
};

// A JSON text parsed into a value, with its structure.
struct Document {
  nlohmann::json value;
  Structure structure;
};

// Parses exactly one JSON value followed by nothing but JSON white space (space, tab, line feed,
// carriage return). Strings must be valid UTF-8. Nesting depth is not limited by recursion: the
// parser, the builder and the value's destruction all work without it.
tl::expected<Document, error::JsonError> parse_document(std::string_view text);

}  // namespace models::json

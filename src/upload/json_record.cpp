/*
 * Turns a reply body into a JSON tree and reads typed fields from it, with failures returned as
 * texts. A parsed object keeps one value per key, so repeats are noticed during parsing and their
 * names stored in the object itself under kRepeatedKeys. JsonRecord::field() looks there before it
 * hands out a value, and the public accessors all go through it. A record only points into the
 * tree, so the tree must outlive it and the nested records taken from it.
 */
#include "upload/json_record.h"

#include <set>
#include <vector>

namespace upload {
namespace {

using nlohmann::json;

// Holds the names of keys repeated in an object. The reader refuses invalid UTF-8, so no key
// read from a reply can ever equal this one.
const std::string kRepeatedKeys = "\xff";

// The library keeps signed and unsigned integers as separate types; both reach the default, so 5
// and -5 are each an "integer".
std::string kind_of(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "boolean";
    case json::value_t::string:
      return "string";
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    case json::value_t::number_float:
      return "floating point";
    default:
      return "integer";
  }
}

}  // namespace

tl::expected<json, std::string> parse_json_reply(std::string_view body) {
  // Both vectors are stacks with one entry per object still open, so equal keys at different
  // depths do not clash. For {"a":1,"b":{"a":2},"a":3} only the outer "a" is noted as repeated,
  // and its value ends up as 3.
  std::vector<std::set<std::string>> seen;
  std::vector<std::vector<std::string>> repeated;
  auto track = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        seen.emplace_back();
        repeated.emplace_back();
        break;
      case json::parse_event_t::key:
        if (!seen.back().insert(parsed.get<std::string>()).second) {
          repeated.back().push_back(parsed.get<std::string>());
        }
        break;
      case json::parse_event_t::object_end:
        // The object is complete here, so the mark can be added without disturbing its keys.
        // Objects without repeats get none.
        if (!repeated.back().empty()) parsed[kRepeatedKeys] = repeated.back();
        seen.pop_back();
        repeated.pop_back();
        break;
      default:
        break;
    }
    // Returning false would make the parser discard the value.
    return true;
  };
  try {
    return json::parse(body.begin(), body.end(), track);
  } catch (const json::exception& failure) {
    return tl::make_unexpected(std::string(failure.what()));
  }
}

tl::expected<JsonRecord, std::string> JsonRecord::open(const json& value,
                                                       std::string_view struct_name) {
  if (!value.is_object()) {
    return tl::make_unexpected("invalid type: " + kind_of(value) + ", expected " +
                               std::string(struct_name));
  }
  return JsonRecord(&value, std::string(struct_name));
}

// Success with nullptr means the key is absent; a JSON null comes back as a pointer to that null,
// for the caller to judge. Only the key asked for is checked, so a repeat of some other key does
// no harm.
tl::expected<const json*, std::string> JsonRecord::field(std::string_view key) const {
  auto marks = object_->find(kRepeatedKeys);
  if (marks != object_->end()) {
    for (const auto& name : *marks) {
      if (name.get<std::string>() == key) {
        return tl::make_unexpected("duplicate field `" + std::string(key) + "`");
      }
    }
  }
  auto found = object_->find(key);
  return found == object_->end() ? nullptr : &*found;
}

// Because optional_string() treats null as absent, a null here is also reported as a missing
// field.
tl::expected<std::string, std::string> JsonRecord::required_string(std::string_view key) const {
  auto value = optional_string(key);
  if (!value) return tl::make_unexpected(value.error());
  if (!*value) return tl::make_unexpected("missing field `" + std::string(key) + "`");
  return std::move(**value);
}

tl::expected<std::optional<std::string>, std::string> JsonRecord::optional_string(
    std::string_view key) const {
  auto value = field(key);
  if (!value) return tl::make_unexpected(value.error());
  if (!*value || (*value)->is_null()) return std::nullopt;
  if (!(*value)->is_string()) {
    return tl::make_unexpected("invalid type: " + kind_of(**value) + ", expected a string for `" +
                               std::string(key) + "`");
  }
  return (*value)->get<std::string>();
}

tl::expected<std::optional<JsonRecord>, std::string> JsonRecord::optional_record(
    std::string_view key, std::string_view struct_name) const {
  auto value = field(key);
  if (!value) return tl::make_unexpected(value.error());
  if (!*value || (*value)->is_null()) return std::nullopt;
  // The nested record carries its own mark, so its repeated keys are refused only when they are
  // asked for.
  auto record = open(**value, struct_name);
  if (!record) return tl::make_unexpected(record.error());
  return std::optional<JsonRecord>(*record);
}

tl::expected<std::map<std::string, std::string>, std::string> JsonRecord::required_string_map(
    std::string_view key) const {
  auto value = field(key);
  if (!value) return tl::make_unexpected(value.error());
  if (!*value) return tl::make_unexpected("missing field `" + std::string(key) + "`");
  // Unlike in the optional accessors, null does not count as absent: it fails here as "invalid
  // type: null".
  if (!(*value)->is_object()) {
    return tl::make_unexpected("invalid type: " + kind_of(**value) + ", expected a map for `" +
                               std::string(key) + "`");
  }
  std::map<std::string, std::string> entries;
  for (const auto& [name, entry] : (*value)->items()) {
    // The mark holds an array, so without this skip a map with a repeated key would fail the
    // string check below. {"k":"1","k":"2"} gives k = "2".
    if (name == kRepeatedKeys) continue;
    if (!entry.is_string()) {
      return tl::make_unexpected("invalid type: " + kind_of(entry) + ", expected a string in `" +
                                 std::string(key) + "`");
    }
    entries[name] = entry.get<std::string>();
  }
  return entries;
}

}  // namespace upload

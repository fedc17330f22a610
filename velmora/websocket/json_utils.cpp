/*
 * Turns JSON text into jsoncpp values and copies members of those values into plain fields without
 * letting a wrong kind throw. Text passes through a rewrite of its surrogate escapes before the
 * reader sees it. A field setter then looks the member up, converts it to an optional result and
 * assigns only when there is a result that differs from the field. The setters only ever raise the
 * caller's change flag, so one flag can collect the outcome of many calls.
 */
#include "websocket/json_utils.h"

#include <exception>
#include <limits>
#include <memory>

namespace discord {
namespace {

// isMember throws on kinds such as arrays and texts, so the object test has to come first.
bool HasMember(const Json::Value& value, const char* key) {
  return value.isObject() && value.isMember(key);
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads the number at the start of the text and ignores what follows it: "  42abc" gives 42, while
// "abc", "-1" and an empty text give nothing.
std::optional<uint64_t> ParseDecimalPrefix(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) {
    ++i;
  }
  if (i == text.size() || text[i] < '0' || text[i] > '9') {
    return std::nullopt;
  }
  uint64_t number = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const auto digit = static_cast<uint64_t>(text[i] - '0');
    // Tests before multiplying, because unsigned arithmetic would wrap silently. With
    // 1844674407370955161 read so far, a next digit of 5 gives exactly the 64-bit maximum and
    // passes; a 6 lowers the limit to 1844674407370955160 and is refused.
    if (number > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
      return std::nullopt;
    }
    number = number * 10 + digit;
  }
  return number;
}

// The UTF-16 unit of the escape "\uXXXX" at `at`, if one stands there.
std::optional<uint32_t> EscapedUnit(std::string_view text, size_t at) {
  // The length test comes first, so all six bytes can be indexed afterwards. Callers may pass an
  // offset at or past the end, as happens when looking for the second half of a pair.
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') {
    return std::nullopt;
  }
  uint32_t unit = 0;
  for (size_t i = at + 2; i < at + 6; ++i) {
    const char c = text[i];
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    // Each hex digit supplies four bits, highest first: the digits 20ac build up as 0x2, 0x20,
    // 0x20a, 0x20ac.
    unit = unit << 4 | digit;
  }
  return unit;
}

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

template <typename T>
void Assign(T& field, const T& value, bool& changed) {
  if (field != value) {
    field = value;
    changed = true;
  }
}

template <typename T>
void AssignOptional(std::optional<T>& field, const T& value, bool& changed) {
  // An empty optional differs from every value, so storing 0 or an empty text in it still counts
  // as a change.
  if (!field || *field != value) {
    field = value;
    changed = true;
  }
}

}  // namespace

std::string WriteCompactJson(const Json::Value& value) {
  Json::FastWriter writer;
  return writer.write(value);
}

Json::Value ParseJson(std::string_view text) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  // The result is ignored on purpose: after a failure the root still holds whatever was read, and
  // that is what callers get.
  ParseOutsideJson(*reader, text, root);
  return root;
}

bool ParseOutsideJson(Json::CharReader& reader, std::string_view text, Json::Value& root) {
  // jsoncpp refuses a high surrogate that no escape follows, joins one with whatever escape
  // follows it, and writes a lone low one as bytes that are not UTF-8.
  std::string storage;
  // The view may point into the local storage, which therefore has to stay alive and unmodified
  // until the parse is over.
  const std::string_view readable = ReplaceLoneSurrogateEscapes(text, storage);
  std::string errors;
  try {
    return reader.parse(readable.data(), readable.data() + readable.size(), &root, &errors);
  } catch (const std::exception&) {
    // Nested beyond the reader's depth limit.
    return false;
  }
}

std::string_view ReplaceLoneSurrogateEscapes(std::string_view text, std::string& storage) {
  constexpr std::string_view kReplacement = "\\ufffd";
  bool rewritten = false;
  size_t copied = 0;  // text before this offset is in `storage` once rewritten
  size_t at = text.find('\\');
  while (at != std::string_view::npos) {
    const std::optional<uint32_t> unit = EscapedUnit(text, at);
    size_t next = at + 6;
    bool lone = false;
    if (!unit) {
      next = at + 2;  // any other escape, "\\\\" included, is two bytes
    } else if (IsHighSurrogate(*unit)) {
      const std::optional<uint32_t> low = EscapedUnit(text, at + 6);
      if (low && IsLowSurrogate(*low)) {
        next = at + 12;
      } else {
        lone = true;
      }
    } else {
      lone = IsLowSurrogate(*unit);
    }
    if (lone) {
      if (!rewritten) {
        storage.clear();
        // The replacement is six bytes long, like the escape it stands in for, so the result has
        // exactly the size of the input and one reservation is enough.
        storage.reserve(text.size());
        rewritten = true;
      }
      storage.append(text.substr(copied, at - copied));
      storage.append(kReplacement);
      copied = next;
    }
    at = next < text.size() ? text.find('\\', next) : std::string_view::npos;
  }
  if (!rewritten) {
    return text;
  }
  // Adds the tail behind the last replaced escape. The offset cannot pass the end, since a lone
  // escape is recognised only when all its six bytes are present.
  storage.append(text.substr(copied));
  return storage;
}

const Json::Value& JsonMember(const Json::Value& value, const char* key) {
  // Allocated once and never destroyed, so a returned reference to it stays valid even while other
  // statics are torn down at exit. A reference to a real member, by contrast, lives only as long
  // as the value it came from.
  static const Json::Value& kNull = *new Json::Value();
  if (!value.isObject()) {
    return kNull;
  }
  const Json::Value* member = value.find(key, key + std::char_traits<char>::length(key));
  return member != nullptr ? *member : kNull;
}

std::optional<std::string> JsonAsText(const Json::Value& value) {
  switch (value.type()) {
    case Json::nullValue:
      return std::string();
    case Json::stringValue:
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
    case Json::booleanValue:
      return value.asString();
    default:
      return std::nullopt;
  }
}

// Texts are refused here, unlike in the unsigned conversion.
std::optional<int64_t> JsonAsInt64(const Json::Value& value) {
  switch (value.type()) {
    case Json::nullValue:
      return 0;
    case Json::booleanValue:
      return value.asBool() ? 1 : 0;
    case Json::intValue:
      return value.asInt64();
    case Json::uintValue:
    case Json::realValue:
      if (value.isInt64()) {
        return value.asInt64();
      }
      // Reals with a fraction get here and are truncated toward zero, so -7.9 gives -7. The upper
      // bound is exclusive because 2^63 does not fit the type and casting an out-of-range double
      // is undefined; NaN fails both comparisons.
      if (value.isDouble() && value.asDouble() >= -9223372036854775808.0 &&
          value.asDouble() < 9223372036854775808.0) {
        return static_cast<int64_t>(value.asDouble());
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

std::optional<uint64_t> JsonAsUInt64(const Json::Value& value) {
  switch (value.type()) {
    case Json::nullValue:
      return 0;
    case Json::booleanValue:
      return value.asBool() ? 1 : 0;
    case Json::stringValue:
      return ParseDecimalPrefix(value.asString());
    case Json::intValue:
    case Json::uintValue:
      if (value.isUInt64()) {
        return value.asUInt64();
      }
      return std::nullopt;
    case Json::realValue:
      // The sign is tested before truncation, so -0.5 is refused rather than read as 0. The upper
      // bound, 2^64, is again exclusive.
      if (value.asDouble() >= 0.0 && value.asDouble() < 18446744073709551616.0) {
        return static_cast<uint64_t>(value.asDouble());
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

std::optional<double> JsonAsDouble(const Json::Value& value) {
  switch (value.type()) {
    case Json::nullValue:
      return 0.0;
    case Json::booleanValue:
      return value.asBool() ? 1.0 : 0.0;
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
      return value.asDouble();
    default:
      return std::nullopt;
  }
}

void SetFieldFromJson(const Json::Value& value, std::string& field, const char* key, bool& changed,
                      bool presentOnly) {
  // Only absence is skipped: a member that is present but null goes on and empties the text.
  if (presentOnly && !HasMember(value, key)) {
    return;
  }
  if (std::optional<std::string> text = JsonAsText(JsonMember(value, key))) {
    Assign(field, *text, changed);
  }
}

void SetFieldFromJson(const Json::Value& value, std::optional<std::string>& field, const char* key,
                      bool& changed, bool presentOnly) {
  const Json::Value& member = JsonMember(value, key);
  if (!member.isString()) {
    // A missing member reads as null and so lands here too, which is why no separate membership
    // test is needed. A field that is already empty returns early so that no change is reported.
    if (presentOnly || !field) {
      return;
    }
    field.reset();
    changed = true;
    return;
  }
  AssignOptional(field, member.asString(), changed);
}

void SetFieldFromJson(const Json::Value& value, bool& field, const char* key, bool& changed,
                      bool presentOnly) {
  if (presentOnly && !HasMember(value, key)) {
    return;
  }
  const Json::Value& member = JsonMember(value, key);
  // asBool throws on texts, arrays and objects, so only the kinds it can convert are let through.
  if (member.isNull() || member.isBool() || member.isNumeric()) {
    Assign(field, member.asBool(), changed);
  }
}

void SetFieldFromJson(const Json::Value& value, uint64_t& field, const char* key, bool& changed,
                      bool presentOnly) {
  if (presentOnly && !HasMember(value, key)) {
    return;
  }
  if (std::optional<uint64_t> number = JsonAsUInt64(JsonMember(value, key))) {
    Assign(field, *number, changed);
  }
}

void SetFieldFromJson(const Json::Value& value, std::optional<uint64_t>& field, const char* key,
                      bool& changed, bool presentOnly) {
  if (presentOnly && !HasMember(value, key)) {
    return;
  }
  // No input empties this optional, unlike the text one: null stores 0, and a failed conversion
  // keeps the old state.
  if (std::optional<uint64_t> number = JsonAsUInt64(JsonMember(value, key))) {
    AssignOptional(field, *number, changed);
  }
}

void PopulateMapFromJson(const Json::Value& value, std::map<std::string, std::string>& map) {
  map.clear();
  if (!value.isObject()) {
    return;
  }
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (it->isString()) {
      map[it.name()] = it->asString();
    }
  }
}

}  // namespace discord

// JSON helpers of the library, over jsoncpp.
//
// Every read checks the kind of the value first: jsoncpp's accessors throw on the wrong kind,
// and nothing that comes from outside may stop the process.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace discord {

// Compact JSON: members in ascending byte order of their keys, no spaces, characters outside
// ASCII as \u escapes, one line feed at the end.
std::string WriteCompactJson(const Json::Value& value);

// Parses `text`, comments allowed. Never throws: on malformed input the result holds what was
// read before the fault (null when nothing was). Reads text from outside as ParseOutsideJson.
Json::Value ParseJson(std::string_view text);

// Every parse of JSON that came from outside the process goes through here: `reader` parses
// `text` into `root` with each lone UTF-16 surrogate escape (a \uD800 to \uDFFF that is not half
// of a pair) read as U+FFFD, so one odd string can neither fail the whole text nor put bytes that
// are not UTF-8 into a value. False when the reader refuses the text or throws (nesting beyond
// its limit); `root` then holds what was read before the fault.
bool ParseOutsideJson(Json::CharReader& reader, std::string_view text, Json::Value& root);

// `text` with each lone surrogate escape replaced by \ufffd; `text` itself when it has none,
// otherwise a view of `storage`. Backslashes outside strings are left to the parser to refuse.
std::string_view ReplaceLoneSurrogateEscapes(std::string_view text, std::string& storage);

// Copy one member of a JSON object into a record field. `changed` becomes true when the field
// was altered and is never set to false. With `presentOnly`, a key that is not a member leaves
// the field untouched; without it a missing member reads as null. A `value` that is not an
// object has no members.
//
// text:  null reads as empty text; numbers in decimal, booleans as true/false; an array or
//        object leaves the field as it was.
// optional text: a text member sets it; anything else empties it, unless `presentOnly`.
// bool:  true, or a non-zero number, is true; false, zero and null are false; a text, array or
//        object leaves the field as it was.
// uint64: a text is read as decimal (leading blanks skipped, digits up to the first other
//        byte); numbers are taken (reals truncated), booleans are 0 or 1, null is 0. A text not
//        starting with a digit, a negative or too large value, an array or object leaves the
//        field as it was.
// optional uint64: as uint64; a missing member reads as 0 and so sets the optional to 0.
void SetFieldFromJson(const Json::Value& value, std::string& field, const char* key, bool& changed,
                      bool presentOnly);
void SetFieldFromJson(const Json::Value& value, std::optional<std::string>& field, const char* key,
                      bool& changed, bool presentOnly);
void SetFieldFromJson(const Json::Value& value, bool& field, const char* key, bool& changed,
                      bool presentOnly);
void SetFieldFromJson(const Json::Value& value, uint64_t& field, const char* key, bool& changed,
                      bool presentOnly);
void SetFieldFromJson(const Json::Value& value, std::optional<uint64_t>& field, const char* key,
                      bool& changed, bool presentOnly);

// Clears `map`, then copies every member of `value` whose value is a text; other members, and
// any `value` that is not an object, add nothing.
void PopulateMapFromJson(const Json::Value& value, std::map<std::string, std::string>& map);

// The member `key` of `value`, or null when `value` is not an object or has no such member.
const Json::Value& JsonMember(const Json::Value& value, const char* key);

// Conversions of one JSON value that answer nothing instead of throwing.
std::optional<std::string> JsonAsText(const Json::Value& value);  // text, number, bool, null
std::optional<int64_t> JsonAsInt64(const Json::Value& value);     // number, bool, null
std::optional<uint64_t> JsonAsUInt64(const Json::Value& value);   // text, number, bool, null
std::optional<double> JsonAsDouble(const Json::Value& value);     // number, bool, null

}  // namespace discord

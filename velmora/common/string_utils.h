// Text helpers of the library: request encodings and trimming. Stateless, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace discord::util {

// Standard Base64 with "=" padding; (length + 2) / 3 * 4 characters.
std::string Base64Encode(const uint8_t* data, size_t length);
std::string Base64Encode(std::string_view bytes);

// Percent-encoding of every byte but ASCII letters, digits and "-._~" (upper-case hex digits;
// a space is %20, never "+").
std::string UrlEncode(std::string_view text);

// "key=value&key=value" in the map's order, values URL-encoded, keys written as they are,
// entries with an empty value skipped, no leading "?".
std::string ToQueryParams(const std::map<std::string, std::string>& params);

// A copy without leading and trailing space, tab, line feed, vertical tab, form feed and
// carriage return; no other byte counts as whitespace.
std::string TrimWhitespace(std::string_view text);

}  // namespace discord::util

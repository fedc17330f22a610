#pragma once

#include <string>

namespace util {

// A random UUID version 4 (RFC 4122 variant) in hyphenated lower-case form, 36 characters,
// e.g. "1b4e28ba-2fa1-4d2b-883f-0016d3cca427". The 122 random bits come from OpenSSL's CSPRNG.
// A process whose random source fails cannot make safe ids, so that failure aborts with a
// message on standard error rather than returning a guessable id.
std::string new_uuid_v4();

}  // namespace util

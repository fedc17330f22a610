// Removal of sign-in secrets from log lines.
#pragma once

#include <string>
#include <string_view>

namespace discord {

// Returns `text` with three kinds of secrets replaced, in this order, each matched without regard
// to letter case and replaced by its fixed text:
//   token":"<anything up to the next quote on the same line>"   ->  token":"***"
//   token=<one or more bytes other than & = ?>                   ->  token=***
//   Bearer <one or more bytes other than whitespace and quotes>  ->  Bearer ***
// The JSON rule covers every member whose name ends in "token" ("token", "access_token",
// "refresh_token"): a sign-in reply written compactly must not reach a log with its secrets. A
// member written with a space around its colon is left as it is, and so is anything that ends
// before its value starts ("token=&", "Bearer " at the end).
//
// Hand-written rather than std::regex: libstdc++'s matcher recurses once per character and can
// overflow the stack on a long line, and a log call must never be able to crash the process.
std::string RedactTokens(std::string_view text);

}  // namespace discord

#include "websocket/token_redaction.h"

#include <cstddef>

namespace discord {
namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// `prefix` is lower case.
bool StartsWithNoCase(std::string_view text, size_t at, std::string_view prefix) {
  if (text.size() - at < prefix.size()) {
    return false;
  }
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (AsciiLower(text[at + i]) != prefix[i]) {
      return false;
    }
  }
  return true;
}

// One pass of one rule: every match of `prefix` followed by what `value_end` accepts becomes
// `replacement`. `value_end` answers where the value starting at a position ends, or npos when
// there is no value there (so no match at this position).
template <typename ValueEnd>
std::string ReplaceAll(std::string_view text, std::string_view prefix, std::string_view replacement,
                       ValueEnd value_end) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (StartsWithNoCase(text, i, prefix)) {
      const size_t end = value_end(text, i + prefix.size());
      if (end != std::string_view::npos) {
        out.append(replacement);
        i = end;
        continue;
      }
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

// The JSON value runs lazily to the first quote; '.' does not cross a line end.
size_t JsonTokenValueEnd(std::string_view text, size_t from) {
  for (size_t i = from; i < text.size(); ++i) {
    if (text[i] == '"') {
      return i + 1;
    }
    if (text[i] == '\n' || text[i] == '\r') {
      return std::string_view::npos;
    }
  }
  return std::string_view::npos;
}

template <typename Stop>
size_t RunUntil(std::string_view text, size_t from, Stop stop) {
  size_t i = from;
  while (i < text.size() && !stop(text[i])) {
    ++i;
  }
  return i > from ? i : std::string_view::npos;
}

size_t QueryTokenValueEnd(std::string_view text, size_t from) {
  return RunUntil(text, from, [](char c) { return c == '&' || c == '=' || c == '?'; });
}

size_t BearerValueEnd(std::string_view text, size_t from) {
  return RunUntil(text, from, [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '"' ||
           c == '\'';
  });
}

}  // namespace

std::string RedactTokens(std::string_view text) {
  std::string step = ReplaceAll(text, "token\":\"", "token\":\"***\"", JsonTokenValueEnd);
  step = ReplaceAll(step, "token=", "token=***", QueryTokenValueEnd);
  return ReplaceAll(step, "bearer ", "Bearer ***", BearerValueEnd);
}

}  // namespace discord

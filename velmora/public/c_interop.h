// What every exported function uses to cross the C boundary: text copies in and out, and the
// guard that keeps exceptions inside the library.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "public/cvelmora.h"

namespace discord::cvelmora {

// A library copy of a caller's text.
std::string FromC(const Discord_String& text);
// A fresh Discord_Alloc buffer of exactly the text's size holding its bytes, no terminator.
// Throws std::bad_alloc when the allocation fails.
Discord_String NewCString(std::string_view text);
// Writes NewCString(text) into `out`, overwriting (not freeing) what it held.
inline void ToC(std::string_view text, Discord_String* out) { *out = NewCString(text); }
// Releases a text handed out by NewCString that never reached its receiver.
void FreeCString(Discord_String& text) noexcept;

// Logs (severity error) that an exception stopped at the exported function `function`.
void ReportCaught(const char* function) noexcept;

// Runs `body` and answers its value; an exception ends at this edge with a log line and
// `failure` as the answer.
template <typename F, typename R = std::invoke_result_t<F>>
R Guarded(const char* function, F&& body, R failure = R{}) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (...) {
    ReportCaught(function);
    return failure;
  }
}

template <typename F>
requires std::is_void_v<std::invoke_result_t<F>>
void Guarded(const char* function, F&& body) noexcept {
  try {
    std::forward<F>(body)();
  } catch (...) {
    ReportCaught(function);
  }
}

// The library object behind a handle record.
template <typename T, typename Handle>
T& Object(Handle* handle) {
  return *static_cast<T*>(handle->opaque);
}
template <typename T, typename Handle>
const T& Object(const Handle* handle) {
  return *static_cast<const T*>(handle->opaque);
}

}  // namespace discord::cvelmora

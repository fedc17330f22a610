// Fatal checks of libvelmora: a broken internal invariant ends the process at once.
//
//   DISCORD_CHECK(request != nullptr, "no request for ", name);
//   DISCORD_CHECK_EQ(rc, 0);
//
// A failed check writes one fixed report to standard error and aborts. It never throws, never
// returns and never goes through the log callbacks, so it works in any state of the library:
//
//   \n\n#\n# Fatal error in: <file as compiled>, line <line>\n# last system error: 0
//   # Check failed: <condition>[ (<left> vs. <right>)]\n# <message parts>
//
// The comparison part appears for the _EQ/_NE/... forms only; a plain check writes "\n# " right
// after the condition. The report ends with the last message part, without a line break.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <type_traits>

#include "common/arg_list.h"

namespace discord::discord_checks_impl {

// One code per argument handed to FatalLog, the list ending with kEnd; kStringView is not one
// of them (a check reports "[Invalid CheckArgType]" there), so checks refuse it at compile time.
using CheckArgType = ArgType;

// Writes the report and aborts. `fmt` describes the variable arguments.
[[noreturn]] void FatalLog(const char* file, int line, const char* message, const CheckArgType* fmt,
                           ...);

// Appends the argument that `*fmt` describes to `s` and advances both cursors. False at the end
// of the list and on a code it does not know ("[Invalid CheckArgType]" is appended then).
bool ParseArg(va_list* args, const CheckArgType** fmt, std::string* s);

template <ArgType first, typename... Vals>
[[noreturn]] __attribute__((noinline, cold)) void FatalLogCall(const char* file, int line,
                                                               const char* condition,
                                                               const Vals&... vals) {
  static_assert(((Vals::Type() != ArgType::kStringView) && ...),
                "pass a std::string or a text to a check, not a std::string_view");
  FatalLog(file, line, condition, ArgTypeList<first, Vals...>::Get(), vals.Arg()...);
}

template <typename... Ts>
[[noreturn]] void CheckFailed(const char* file, int line, const char* condition,
                              const Ts&... args) {
  FatalLogCall<ArgType::kEnd>(file, line, condition, MakeVal(args)...);
}

template <typename A, typename B, typename... Ts>
[[noreturn]] void CheckOpFailed(const char* file, int line, const char* condition, const A& a,
                                const B& b, const Ts&... args) {
  FatalLogCall<ArgType::kCheckOp>(file, line, condition, MakeVal(a), MakeVal(b), MakeVal(args)...);
}

}  // namespace discord::discord_checks_impl

#define DISCORD_CHECK(condition, ...)                                          \
  (static_cast<bool>(condition) ? static_cast<void>(0)                         \
                                : ::discord::discord_checks_impl::CheckFailed( \
                                      __FILE__, __LINE__, #condition __VA_OPT__(, ) __VA_ARGS__))

#define DISCORD_CHECK_OP(op, a, b, ...)                                                          \
  do {                                                                                           \
    const auto& discord_check_a = (a);                                                           \
    const auto& discord_check_b = (b);                                                           \
    if (!(discord_check_a op discord_check_b)) {                                                 \
      ::discord::discord_checks_impl::CheckOpFailed(__FILE__, __LINE__, #a " " #op " " #b,       \
                                                    discord_check_a,                             \
                                                    discord_check_b __VA_OPT__(, ) __VA_ARGS__); \
    }                                                                                            \
  } while (false)

#define DISCORD_CHECK_EQ(a, b, ...) DISCORD_CHECK_OP(==, a, b __VA_OPT__(, ) __VA_ARGS__)
#define DISCORD_CHECK_NE(a, b, ...) DISCORD_CHECK_OP(!=, a, b __VA_OPT__(, ) __VA_ARGS__)
#define DISCORD_CHECK_LT(a, b, ...) DISCORD_CHECK_OP(<, a, b __VA_OPT__(, ) __VA_ARGS__)
#define DISCORD_CHECK_LE(a, b, ...) DISCORD_CHECK_OP(<=, a, b __VA_OPT__(, ) __VA_ARGS__)
#define DISCORD_CHECK_GT(a, b, ...) DISCORD_CHECK_OP(>, a, b __VA_OPT__(, ) __VA_ARGS__)
#define DISCORD_CHECK_GE(a, b, ...) DISCORD_CHECK_OP(>=, a, b __VA_OPT__(, ) __VA_ARGS__)

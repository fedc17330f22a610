// Typed variadic argument lists, shared by the logger and the fatal checks.
//
// A call site turns each argument into a Val (its one-byte code and the value to pass), and the
// callee walks a compile-time array of the codes next to a C variadic list of the values. Texts
// travel by address, so a Val lives exactly as long as the call it is made for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace discord {

enum class ArgType : uint8_t {
  kEnd = 0,
  kInt = 1,
  kLong = 2,
  kLongLong = 3,
  kUInt = 4,
  kULong = 5,
  kULongLong = 6,
  kDouble = 7,
  kLongDouble = 8,
  kCharP = 9,  // may be null
  kStdString = 10,
  kStringView = 11,  // log lines only
  kVoidP = 12,
  // Only as the first code: a log call's location, or a check's two compared values.
  kLogMetadata = 13,
  kCheckOp = 13,
};

template <ArgType N, typename T>
struct Val {
  static constexpr ArgType Type() { return N; }
  T value;
  auto Arg() const {
    if constexpr (N == ArgType::kStringView) {
      return &value;
    } else {
      return value;
    }
  }
};

inline Val<ArgType::kInt, int> MakeVal(int x) { return {x}; }
inline Val<ArgType::kInt, int> MakeVal(bool x) { return {x ? 1 : 0}; }
inline Val<ArgType::kLong, long> MakeVal(long x) { return {x}; }
inline Val<ArgType::kLongLong, long long> MakeVal(long long x) { return {x}; }
inline Val<ArgType::kUInt, unsigned> MakeVal(unsigned x) { return {x}; }
inline Val<ArgType::kULong, unsigned long> MakeVal(unsigned long x) { return {x}; }
inline Val<ArgType::kULongLong, unsigned long long> MakeVal(unsigned long long x) { return {x}; }
inline Val<ArgType::kDouble, double> MakeVal(double x) { return {x}; }
inline Val<ArgType::kLongDouble, long double> MakeVal(long double x) { return {x}; }
inline Val<ArgType::kCharP, const char*> MakeVal(const char* x) { return {x}; }
inline Val<ArgType::kStdString, const std::string*> MakeVal(const std::string& x) { return {&x}; }
inline Val<ArgType::kStringView, std::string_view> MakeVal(std::string_view x) { return {x}; }
inline Val<ArgType::kVoidP, const void*> MakeVal(const void* x) { return {x}; }
inline Val<ArgType::kVoidP, const void*> MakeVal(std::nullptr_t) { return {nullptr}; }
template <typename T>
requires std::is_enum_v<T>
auto MakeVal(T x) { return MakeVal(static_cast<std::underlying_type_t<T>>(x)); }

// The codes of `Vals`, after `first` when it is not kEnd, ending with kEnd.
template <ArgType first, typename... Vals>
struct ArgTypeList {
  static constexpr const ArgType* Get() {
    if constexpr (first == ArgType::kEnd) {
      return kWithout;
    } else {
      return kWith;
    }
  }
  static constexpr ArgType kWith[] = {first, Vals::Type()..., ArgType::kEnd};
  static constexpr ArgType kWithout[] = {Vals::Type()..., ArgType::kEnd};
};

}  // namespace discord

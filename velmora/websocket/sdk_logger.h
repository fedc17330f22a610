// The one logging entry of libvelmora.
//
//   DISCORD_LOG(Warning, "close code ", code, " from ", host);
//
// A log call builds a line only when a registered sink wants its severity; with no sink (the
// application registers none) it costs one atomic load. A delivered line reads
//   [2025-01-31 14:05:09.007] [259] (example.cpp:130): <message>\n
// (local time; the thread id part only once a thread-id getter is set), passes through
// RedactTokens and reaches every sink whose minimum it meets, in registration order, under one
// mutex. Sinks never receive verbose or info lines. A sink must not log or (un)register sinks
// from inside its callback: the delivery mutex is not recursive.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/arg_list.h"

namespace discord {

enum class LoggingSeverity : int32_t { Verbose = 1, Info = 2, Warning = 3, Error = 4, None = 5 };

// The same scale less one; call sites pack this form.
enum class WebrtcLoggingSeverity : int32_t {
  LS_VERBOSE = 0,
  LS_INFO = 1,
  LS_WARNING = 2,
  LS_ERROR = 3,
  LS_NONE = 4,
};

// Location of a log call: line times 8 plus the WebrtcLoggingSeverity (line 130 at warning is
// 1042).
struct LogMetadata {
  const char* file;
  uint32_t lineAndSeverity;
};

constexpr uint32_t PackLineAndSeverity(uint32_t line, LoggingSeverity severity) {
  return line * 8 + static_cast<uint32_t>(severity) - 1;
}

// One code per variable argument of OutputSDKLog; the first is always kLogMetadata and the list
// ends with kEnd.
using LogArgType = ArgType;

// Logs one message; callable from any thread; never throws. Integers are written in decimal,
// floating-point values in fixed notation with six decimals, a null text as "(null)", an untyped
// pointer as "An unprintable void pointer". A list that does not start with kLogMetadata, or
// holds a code of 13 or more after it, produces nothing.
void OutputSDKLog(const LogArgType* fmt, ...);

// True when some sink would receive a line of this severity.
bool LogSeverityWanted(LoggingSeverity severity);

// The file's base name: the text after the last '/' or '\\', or the whole path without either.
std::string_view FileBaseName(std::string_view path);

struct LogMessage {
  std::string_view file;  // base name
  uint32_t line = 0;
  LoggingSeverity severity = LoggingSeverity::Info;
  std::string message;
  std::string threadId;

  std::string ToString() const;
  std::string ToString(std::chrono::system_clock::time_point now) const;
};

using LogCallback = std::function<void(const std::string& line, LoggingSeverity severity)>;

// A registered log callback. Lines below warning never reach it, whatever `minSeverity` asks
// for; with LoggingSeverity::None it receives nothing. Unregisters itself when destroyed.
class CallbackLogSink {
 public:
  CallbackLogSink(LogCallback callback, LoggingSeverity minSeverity);
  ~CallbackLogSink();
  CallbackLogSink(const CallbackLogSink&) = delete;
  CallbackLogSink& operator=(const CallbackLogSink&) = delete;

  void Deliver(const std::string& line, LoggingSeverity severity) const;

 private:
  LogCallback callback_;
};

// Replaces the function that names the current thread in log lines (initially none, and the
// line has no thread part). Once set it stays set.
using ThreadIdGetter = std::string (*)();
void SetThreadIdGetter(ThreadIdGetter getter);

// The calling thread's system thread number (gettid) in decimal.
std::string SystemThreadId();

// "0x" and the value in lower-case hexadecimal without leading zeros ("0x0" for zero).
std::string UintptrToString(uintptr_t value);

struct LogStreamer {
  template <typename... Vals>
  static void Call(LogMetadata metadata, const Vals&... vals) {
    OutputSDKLog(ArgTypeList<ArgType::kLogMetadata, Vals...>::Get(), metadata, vals.Arg()...);
  }

  template <typename... Ts>
  static void Log(LogMetadata metadata, const Ts&... args) {
    Call(metadata, MakeVal(args)...);
  }
};

}  // namespace discord

#define DISCORD_LOG(severity, ...)                                                               \
  do {                                                                                           \
    if (::discord::LogSeverityWanted(::discord::LoggingSeverity::severity)) {                    \
      ::discord::LogStreamer::Log(                                                               \
          ::discord::LogMetadata{__FILE__, ::discord::PackLineAndSeverity(                       \
                                               __LINE__, ::discord::LoggingSeverity::severity)}, \
          __VA_ARGS__);                                                                          \
    }                                                                                            \
  } while (false)

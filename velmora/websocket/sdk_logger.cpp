/*
 * Formats log calls into single lines and hands them to the registered sinks. A call first passes
 * a lock-free severity check, then its arguments are decoded by their type codes into a
 * LogMessage, which is rendered, redacted and delivered under the mutex. Sinks register in their
 * constructor and leave in their destructor, and both keep the shared minimum that the first check
 * reads in step with the list. Exceptions from formatting or from a callback stop here and do not
 * reach the code that logs.
 */
#include "websocket/sdk_logger.h"

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdarg>
#include <ctime>
#include <mutex>
#include <vector>

#include "websocket/token_redaction.h"

namespace discord {
namespace {

// The pointer is not owned. It stays valid because a sink removes its entry, under the mutex,
// while it is being destroyed.
struct SinkEntry {
  const CallbackLogSink* sink;
  LoggingSeverity minSeverity;
};

// Process-wide: built on first use, never destroyed, so logging from static destructors or
// threads that outlive main stays safe.
struct StaticLogConfig {
  std::mutex mutex_;
  std::vector<SinkEntry> callbacks;  // guarded by mutex_
  // Smallest effective minimum of all sinks, None without sinks. Written under mutex_, read
  // without it by every log call.
  std::atomic<int32_t> callbackMinSeverity{static_cast<int32_t>(LoggingSeverity::None)};
  std::atomic<ThreadIdGetter> threadIdGetter{nullptr};
};

StaticLogConfig& Config() {
  static StaticLogConfig& config = *new StaticLogConfig;
  return config;
}

// Built at load time so that the first log call does not race on the construction.
[[maybe_unused]] const StaticLogConfig& kConfigAtLoad = Config();

template <typename T>
void AppendNumber(std::string* s, T value) {
  // A 64-bit integer needs at most 20 characters with its sign, so integers always fit.
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value);
  if (ec == std::errc()) {
    s->append(buffer, end);
  }
}

// Six decimals are always written: 1.5 gives "1.500000". A double of 1e200 needs 208 characters in
// fixed notation, more than the buffer holds, and comes out as "1.000000e+200".
template <typename T>
void AppendFixed(std::string* s, T value) {
  char buffer[128];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 6);
  if (ec == std::errc()) {
    s->append(buffer, end);
  } else {
    // Beyond 128 characters in fixed notation; scientific notation still says what it is.
    auto [sci_end, sci_ec] =
        std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::scientific, 6);
    if (sci_ec == std::errc()) {
      s->append(buffer, sci_end);
    }
  }
}

// Appends one argument; false when the code ends the call.
bool AppendArg(va_list* args, LogArgType type, std::string* s) {
  switch (type) {
    case LogArgType::kInt:
      AppendNumber(s, va_arg(*args, int));
      return true;
    case LogArgType::kLong:
      AppendNumber(s, va_arg(*args, long));
      return true;
    case LogArgType::kLongLong:
      AppendNumber(s, va_arg(*args, long long));
      return true;
    case LogArgType::kUInt:
      AppendNumber(s, va_arg(*args, unsigned));
      return true;
    case LogArgType::kULong:
      AppendNumber(s, va_arg(*args, unsigned long));
      return true;
    case LogArgType::kULongLong:
      AppendNumber(s, va_arg(*args, unsigned long long));
      return true;
    case LogArgType::kDouble:
      AppendFixed(s, va_arg(*args, double));
      return true;
    case LogArgType::kLongDouble:
      AppendFixed(s, va_arg(*args, long double));
      return true;
    case LogArgType::kCharP: {
      const char* text = va_arg(*args, const char*);
      s->append(text != nullptr ? text : "(null)");
      return true;
    }
    case LogArgType::kStdString:
      // Strings arrive as pointers to the caller's objects, which must therefore outlive the log
      // call.
      s->append(*va_arg(*args, const std::string*));
      return true;
    case LogArgType::kStringView:
      s->append(*va_arg(*args, const std::string_view*));
      return true;
    case LogArgType::kVoidP:
      (void)va_arg(*args, const void*);
      s->append("An unprintable void pointer");
      return true;
    default:
      return false;
  }
}

// Holding the mutex through the callbacks means a sink's destructor waits for a delivery in
// progress, so its callback is not entered once the entry is gone. The minimum is tested again per
// sink because the earlier check only shows that the least demanding one wants the line.
void Deliver(const std::string& line, LoggingSeverity severity) {
  StaticLogConfig& config = Config();
  std::lock_guard lock(config.mutex_);
  for (const SinkEntry& entry : config.callbacks) {
    if (entry.minSeverity <= severity) {
      entry.sink->Deliver(line, severity);
    }
  }
}

}  // namespace

bool LogSeverityWanted(LoggingSeverity severity) {
  // Relaxed order is enough for a filter: the sink list itself is read under the mutex. A line
  // logged while a sink is registering on another thread may still be skipped.
  return static_cast<int32_t>(severity) >=
         Config().callbackMinSeverity.load(std::memory_order_relaxed);
}

void OutputSDKLog(const LogArgType* fmt, ...) {
  if (fmt == nullptr || *fmt != LogArgType::kLogMetadata) {
    return;
  }
  va_list args;
  va_start(args, fmt);
  // The metadata is the first variable argument and must be taken before the loop below, which
  // starts at the second code.
  const LogMetadata metadata = va_arg(args, LogMetadata);
  const auto severity = static_cast<LoggingSeverity>((metadata.lineAndSeverity & 7) + 1);
  if (!LogSeverityWanted(severity)) {
    va_end(args);
    return;
  }
  try {
    LogMessage message;
    message.file = FileBaseName(metadata.file != nullptr ? metadata.file : "");
    message.line = metadata.lineAndSeverity >> 3;
    message.severity = severity;
    // The getter is loaded once, so the pointer tested is the pointer called even if another
    // thread replaces it in between.
    if (ThreadIdGetter getter = Config().threadIdGetter.load()) {
      message.threadId = getter();
    }
    for (++fmt; *fmt != LogArgType::kEnd; ++fmt) {
      // An unknown code drops the whole line, since without its type the following arguments
      // cannot be located.
      if (!AppendArg(&args, *fmt, &message.message)) {
        va_end(args);
        return;
      }
    }
    va_end(args);
    // Redaction runs on the finished line, after the arguments are joined, so it also covers text
    // put together from several of them.
    Deliver(RedactTokens(message.ToString()), severity);
  } catch (...) {
    // Out of memory while formatting: the line is lost, the caller goes on.
    va_end(args);
  }
}

std::string_view FileBaseName(std::string_view path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::string LogMessage::ToString() const { return ToString(std::chrono::system_clock::now()); }

std::string LogMessage::ToString(std::chrono::system_clock::time_point now) const {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[64];
  const size_t stampLength = std::strftime(stamp, sizeof(stamp), "%F %T", &local);

  std::string out;
  out.reserve(48 + file.size() + message.size());
  out.append("[").append(stamp, stampLength).append(".");
  const int ms = static_cast<int>(millis < 0 ? millis + 1000 : millis);
  // The digits are written singly to keep leading zeros: 7 ms becomes "007".
  out.push_back(static_cast<char>('0' + ms / 100));
  out.push_back(static_cast<char>('0' + ms / 10 % 10));
  out.push_back(static_cast<char>('0' + ms % 10));
  out.append("] ");
  if (!threadId.empty()) {
    out.append("[").append(threadId).append("] ");
  }
  out.append("(").append(file).append(":");
  AppendNumber(&out, line);
  out.append("): ").append(message).append("\n");
  return out;
}

CallbackLogSink::CallbackLogSink(LogCallback callback, LoggingSeverity minSeverity)
    : callback_(std::move(callback)) {
  // Verbose and Info are raised to Warning here, so the shared minimum never drops below Warning
  // and such calls end at the first check.
  const LoggingSeverity effective =
      minSeverity >= LoggingSeverity::Error ? minSeverity : LoggingSeverity::Warning;
  StaticLogConfig& config = Config();
  std::lock_guard lock(config.mutex_);
  config.callbacks.push_back({this, effective});
  // Registration can only lower the minimum. The mutex keeps this read and store from interleaving
  // with another sink's.
  if (static_cast<int32_t>(effective) < config.callbackMinSeverity.load()) {
    config.callbackMinSeverity.store(static_cast<int32_t>(effective));
  }
}

CallbackLogSink::~CallbackLogSink() {
  StaticLogConfig& config = Config();
  std::lock_guard lock(config.mutex_);
  for (auto it = config.callbacks.begin(); it != config.callbacks.end(); ++it) {
    if (it->sink == this) {
      config.callbacks.erase(it);
      break;
    }
  }
  // The minimum is rebuilt from the remaining sinks because removal may raise it: when a Warning
  // sink leaves an Error sink behind it goes from 3 to 4, and with none left to 5.
  int32_t lowest = static_cast<int32_t>(LoggingSeverity::None);
  for (const SinkEntry& entry : config.callbacks) {
    lowest = std::min(lowest, static_cast<int32_t>(entry.minSeverity));
  }
  config.callbackMinSeverity.store(lowest);
}

void CallbackLogSink::Deliver(const std::string& line, LoggingSeverity severity) const {
  try {
    // An empty callback throws std::bad_function_call, which is swallowed like any other
    // exception.
    callback_(line, severity);
  } catch (...) {
    // A sink's failure is its own; the other sinks still get the line.
  }
}

void SetThreadIdGetter(ThreadIdGetter getter) { Config().threadIdGetter.store(getter); }

std::string SystemThreadId() { return std::to_string(static_cast<long long>(gettid())); }

std::string UintptrToString(uintptr_t value) {
  // Two digits per byte after the "0x" hold the largest value, so the conversion cannot fail.
  char buffer[2 + 2 * sizeof(uintptr_t)] = {'0', 'x'};
  auto [end, ec] = std::to_chars(buffer + 2, buffer + sizeof(buffer), value, 16);
  (void)ec;
  return std::string(buffer, end);
}

}  // namespace discord

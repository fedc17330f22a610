/*
 * Builds the text of a failed check in memory, writes it to standard error and aborts. FatalLog
 * writes the fixed header, then lets ParseArg walk the type codes and the variadic values in step,
 * one pair per call. The two must agree exactly, because a code alone decides how the next value
 * is read.
 */
#include "common/checks.h"

#include <cstdio>
#include <cstdlib>

namespace discord {
namespace {

// printf-style append: measures first, then formats in place.
__attribute__((format(printf, 2, 3))) void AppendFormat(std::string* s, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  // A va_list can be walked only once, so the measuring pass gets its own copy and the formatting
  // pass uses the original.
  va_list measure;
  va_copy(measure, args);
  const int len = std::vsnprintf(nullptr, 0, fmt, measure);
  va_end(measure);
  if (len > 0) {
    const size_t old = s->size();
    // One extra byte takes the terminator that vsnprintf writes; the second resize drops it again.
    // For "-22" on an empty string the size goes 0, 4, 3.
    s->resize(old + static_cast<size_t>(len) + 1);
    std::vsnprintf(s->data() + old, static_cast<size_t>(len) + 1, fmt, args);
    s->resize(old + static_cast<size_t>(len));
  }
  va_end(args);
}

}  // namespace

namespace discord_checks_impl {

bool ParseArg(va_list* args, const CheckArgType** fmt, std::string* s) {
  const CheckArgType type = **fmt;
  if (type == CheckArgType::kEnd) {
    return false;
  }
  switch (type) {
    case CheckArgType::kInt:
      AppendFormat(s, "%d", va_arg(*args, int));
      break;
    case CheckArgType::kLong:
      AppendFormat(s, "%ld", va_arg(*args, long));
      break;
    case CheckArgType::kLongLong:
      AppendFormat(s, "%lld", va_arg(*args, long long));
      break;
    case CheckArgType::kUInt:
      AppendFormat(s, "%u", va_arg(*args, unsigned));
      break;
    case CheckArgType::kULong:
      AppendFormat(s, "%lu", va_arg(*args, unsigned long));
      break;
    case CheckArgType::kULongLong:
      AppendFormat(s, "%llu", va_arg(*args, unsigned long long));
      break;
    case CheckArgType::kDouble:
      AppendFormat(s, "%g", va_arg(*args, double));
      break;
    case CheckArgType::kLongDouble:
      AppendFormat(s, "%Lg", va_arg(*args, long double));
      break;
    case CheckArgType::kCharP: {
      const char* text = va_arg(*args, const char*);
      s->append(text != nullptr ? text : "(null)");
      break;
    }
    case CheckArgType::kStdString:
      s->append(*va_arg(*args, const std::string*));
      break;
    case CheckArgType::kVoidP:
      AppendFormat(s, "%p", va_arg(*args, const void*));
      break;
    default:  // kStringView and kCheckOp included
      s->append("[Invalid CheckArgType]");
      // Neither cursor moves here. The size of the unknown value is not known, so nothing after it
      // can be read, and a repeated call would stop at the same code.
      return false;
  }
  ++*fmt;
  return true;
}

void FatalLog(const char* file, int line, const char* message, const CheckArgType* fmt, ...) {
  va_list args;
  va_start(args, fmt);

  std::string report;
  AppendFormat(&report,
               "\n\n#\n# Fatal error in: %s, line %d\n# last system error: %u\n# Check failed: %s",
               file, line, 0u, message);

  // The operands are formatted apart because they belong inside the parentheses: -22 and 0 become
  // " (-22 vs. 0)". If one cannot be parsed, the comparison is left out and the loop below meets
  // the same code again.
  if (*fmt == CheckArgType::kCheckOp) {
    ++fmt;
    std::string left;
    std::string right;
    if (ParseArg(&args, &fmt, &left) && ParseArg(&args, &fmt, &right)) {
      AppendFormat(&report, " (%s vs. %s)\n# ", left.c_str(), right.c_str());
    }
  } else {
    report.append("\n# ");
  }
  while (ParseArg(&args, &fmt, &report)) {
  }
  va_end(args);

  // Pushes out buffered standard output first, since abort does not promise to flush it.
  std::fflush(stdout);
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace discord_checks_impl
}  // namespace discord

#include "scanner/pattern.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

namespace scanner {
namespace {

constexpr error::Code kScanFailed = "SCAN_FAILED";

constexpr std::string_view kWordClass = "[\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\p{Join_Control}]";
constexpr std::string_view kWhiteSpace = "\\p{White_Space}";

// Explicit limits, so that how far the engine goes before it gives up does not depend on how the
// system's library was built. A failure is reported, never taken as "no match".
constexpr uint32_t kMatchLimit = 10'000'000;
constexpr uint32_t kDepthLimit = 10'000'000;
constexpr size_t kJitStackStart = 32 * 1024;
constexpr size_t kJitStackMax = 4 * 1024 * 1024;

std::string engine_error_text(int code) {
  std::array<PCRE2_UCHAR, 256> buffer{};
  if (pcre2_get_error_message(code, buffer.data(), buffer.size()) < 0) {
    return fmt::format("regex engine error {}", code);
  }
  return std::string(reinterpret_cast<const char*>(buffer.data()));
}

// Scratch space of one thread: match data large enough for every built-in pattern (one capture
// group at most), and a match context with its own JIT stack and fixed limits.
class Scratch {
 public:
  Scratch() {
    match_data_ = pcre2_match_data_create(4, nullptr);
    context_ = pcre2_match_context_create(nullptr);
    jit_stack_ = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
    if (match_data_ == nullptr || context_ == nullptr || jit_stack_ == nullptr) {
      std::fputs("out of memory for the scanner's regex scratch space\n", stderr);
      std::abort();
    }
    pcre2_jit_stack_assign(context_, nullptr, jit_stack_);
    pcre2_set_match_limit(context_, kMatchLimit);
    pcre2_set_depth_limit(context_, kDepthLimit);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    pcre2_jit_stack_free(jit_stack_);
    pcre2_match_context_free(context_);
    pcre2_match_data_free(match_data_);
  }

  pcre2_match_data* match_data() { return match_data_; }
  pcre2_match_context* context() { return context_; }

 private:
  pcre2_match_data* match_data_ = nullptr;
  pcre2_match_context* context_ = nullptr;
  pcre2_jit_stack* jit_stack_ = nullptr;
};

Scratch& thread_scratch() {
  thread_local Scratch scratch;
  return scratch;
}

}  // namespace

std::string translate_pattern(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\\' || i + 1 == text.size()) {
      out += c;
      continue;
    }
    char escaped = text[++i];
    if (escaped == 'b') {
      // Between a word character and a non-word one, in either order; the text's ends count as
      // non-word.
      out += fmt::format("(?:(?<={0})(?!{0})|(?<!{0})(?={0}))", kWordClass);
    } else if (escaped == 's') {
      out += kWhiteSpace;
    } else {
      out += '\\';
      out += escaped;
    }
  }
  return out;
}

error::AppError scan_failed_error(std::string cause) {
  return error::AppError(kScanFailed, "The content could not be scanned completely.")
      .internal_cause(std::move(cause));
}

const pcre2_real_code_8* Pattern::code() const {
  std::call_once(compiled_, [this] {
    std::string translated = translate_pattern(text_);
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    if (context == nullptr) {
      std::fputs("out of memory compiling the scanner's regexes\n", stderr);
      std::abort();
    }
    pcre2_set_newline(context, PCRE2_NEWLINE_LF);
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()), translated.size(),
                          PCRE2_UTF | PCRE2_UCP | PCRE2_USE_OFFSET_LIMIT, &error_code,
                          &error_offset, context);
    pcre2_compile_context_free(context);
    if (code_ == nullptr) {
      std::fputs(fmt::format("invalid built-in scanner regex: {}\n", engine_error_text(error_code))
                     .c_str(),
                 stderr);
      std::abort();
    }
    // Without JIT support the interpreter runs the same pattern, only slower.
    pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
  });
  return code_;
}

tl::expected<std::optional<Span>, error::AppError> Pattern::find(std::string_view subject,
                                                                 size_t from,
                                                                 size_t last_start) const {
  if (from > subject.size()) return std::nullopt;
  const pcre2_code* compiled = code();
  Scratch& scratch = thread_scratch();
  pcre2_set_offset_limit(scratch.context(),
                         last_start == std::string_view::npos ? PCRE2_UNSET : last_start);
  int rc = pcre2_match(compiled, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from,
                       PCRE2_NO_UTF_CHECK, scratch.match_data(), scratch.context());
  if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
  if (rc < 0) return tl::make_unexpected(scan_failed_error(engine_error_text(rc)));
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(scratch.match_data());
  return Span{ovector[0], ovector[1]};
}

}  // namespace scanner

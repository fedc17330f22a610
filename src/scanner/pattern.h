#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "error/app_error.h"

struct pcre2_real_code_8;

namespace scanner {

// A byte range of a text, start inclusive, end exclusive.
struct Span {
  std::size_t start = 0;
  std::size_t end = 0;

  friend bool operator==(const Span&, const Span&) = default;
};

// One built-in regular expression of the scanner, compiled on first use and shared by every
// thread afterwards (the per-search scratch space is per thread).
//
// The text is written in the syntax the rule table is documented in, where `\b` is a Unicode
// word boundary (word characters: alphabetic, marks, decimal digits, connector punctuation, join
// controls) and `\s` is Unicode white space. The engine's own `\b` and `\s` differ from those, so
// both are rewritten into explicit Unicode properties before compiling. Matching is UTF-8,
// leftmost-first with greedy quantifiers; "^" under the m flag matches after "\n" only.
//
// A pattern the engine refuses stops the process: the patterns are constants, so that can only
// happen in a defective build.
class Pattern {
 public:
  constexpr explicit Pattern(std::string_view text) : text_(text) {}
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  // The text as written in the rule table.
  std::string_view text() const { return text_; }

  // The leftmost match that starts at or after `from` and at or before `last_start`. `subject`
  // must be valid UTF-8 (callers validate it once) and `from` a character boundary; text before
  // `from` still counts for look-behinds and "^". Fails when the engine gives up (match, depth
  // or stack limit on pathological input): that is never reported as "no match".
  tl::expected<std::optional<Span>, error::AppError> find(
      std::string_view subject, std::size_t from,
      std::size_t last_start = std::string_view::npos) const;

 private:
  const pcre2_real_code_8* code() const;

  std::string_view text_;
  mutable std::once_flag compiled_;
  mutable pcre2_real_code_8* code_ = nullptr;
};

// The engine syntax for `text`: every `\b` becomes a look-around over Unicode word characters
// and every `\s` becomes \p{White_Space}, inside and outside bracket classes. Other escapes are
// kept as written.
std::string translate_pattern(std::string_view text);

// "SCAN_FAILED": the regular-expression engine gave up on a text (a match, depth or stack limit),
// so the text was not fully scanned. `cause` is the engine's text.
error::AppError scan_failed_error(std::string cause);

}  // namespace scanner

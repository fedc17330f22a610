#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "error/json_error.h"

namespace error {

// An error code: upper snake case text the page branches on. It can only be made from a
// constant of the program (the constructor is consteval), so a code is never built at run time
// and the text it points to lives as long as the program.
class Code {
 public:
  consteval Code(const char* text) : text_(text) {}  // NOLINT: implicit from a literal

  std::string_view text() const { return text_; }
  friend bool operator==(Code a, std::string_view b) { return a.text() == b; }
  friend std::ostream& operator<<(std::ostream& out, Code code) { return out << code.text(); }

 private:
  const char* text_;
};

// A SQLite failure as the database layer saw it: the result code and the connection's message.
struct SqliteFailure {
  int result_code = 0;
  std::string message;
};

// The one error type of the application core. Carries a stable code for the page, one sentence
// for the user, whether retrying can help, structured details ("limitBytes", "status", ...) and
// the text of the underlying failure, which never leaves the process: it is part of neither the
// JSON form nor the text form.
//
// Builders taking arguments return the error by value so calls chain:
//   AppError(codes::kUploadLimit, "...").context("limitBytes", std::int64_t{262144000})
class AppError {
 public:
  // Context entries in byte order of their keys.
  using Context = std::map<std::string, nlohmann::json, std::less<>>;

  // Recoverable, empty context, no internal cause.
  AppError(Code code, std::string message);

  // "DATABASE_ERROR" with the database message; `detail` becomes the internal cause (also when
  // empty). Used for stored values that cannot be mapped.
  static AppError database(std::string detail);

  // Conversions of foreign failures; each keeps the failure's own text as internal cause.
  static AppError from(const std::error_code& failure);                    // "IO_ERROR"
  static AppError from(const std::filesystem::filesystem_error& failure);  // "IO_ERROR"
  static AppError from(const SqliteFailure& failure);                      // "DATABASE_ERROR"
  static AppError from(const JsonError& failure);                          // "SERIALIZATION_ERROR"
  static AppError from(const nlohmann::json::exception& failure);          // "SERIALIZATION_ERROR"

  Code code() const { return code_; }
  const std::string& message() const { return message_; }
  bool recoverable() const { return recoverable_; }
  const Context& context() const { return context_; }
  const std::optional<std::string>& internal_cause() const { return internal_cause_; }

  // Sets a context entry, replacing an earlier value of the same key. A float that is not finite
  // is stored as null.
  AppError context(std::string_view key, double value) &&;
  AppError context(std::string_view key, std::int64_t value) &&;
  AppError context(std::string_view key, std::uint64_t value) &&;
  AppError recoverable(bool value) &&;
  AppError internal_cause(std::string cause) &&;

  // {"code", "context" (only when not empty), "message", "recoverable"}: an object whose members
  // come in key order. This is the value a failed command hands to the page.
  nlohmann::json to_json() const;
  // to_json() as compact text; text that is not UTF-8 is written with U+FFFD, so this never
  // throws.
  std::string to_json_text() const;
  // "CODE: message".
  std::string to_string() const;
  // Every field by name, internal cause included; for logs only.
  std::string debug_string() const;

  friend bool operator==(const AppError& a, const AppError& b);

 private:
  Code code_;
  std::string message_;
  bool recoverable_ = true;
  Context context_;
  std::optional<std::string> internal_cause_;
};

std::ostream& operator<<(std::ostream& out, const AppError& error);

}  // namespace error

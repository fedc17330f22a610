/*
 * Builds the application's errors and renders them for the page, for users and for logs. Foreign
 * failures are mapped to a fixed code and a fixed sentence, while their own text goes into the
 * internal cause, which only debug_string() prints. The builders work on a temporary and return it
 * by value, so a chain moves one error along.
 */
#include "error/app_error.h"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "error/codes.h"

namespace error {
namespace {

constexpr std::string_view kIoMessage = "A local file operation failed.";
constexpr std::string_view kDatabaseMessage =
    "The local database could not complete the operation.";
constexpr std::string_view kSerializationMessage = "Local data could not be decoded.";

// Indent -1 keeps the output on one line. The replace handler matters because the default one
// throws on text that is not UTF-8.
std::string dump_compact(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

AppError::AppError(Code code, std::string message) : code_(code), message_(std::move(message)) {}

AppError AppError::database(std::string detail) {
  return AppError(codes::kDatabaseError, std::string(kDatabaseMessage))
      .internal_cause(std::move(detail));
}

// The number is added only for the system and generic categories; in other categories the value is
// not an operating system error number.
AppError AppError::from(const std::error_code& failure) {
  // The operating system's sentence with its number, e.g. "No such file or directory (os error 2)".
  std::string cause =
      failure.category() == std::system_category() || failure.category() == std::generic_category()
          ? fmt::format("{} (os error {})", failure.message(), failure.value())
          : failure.message();
  return AppError(codes::kIoError, std::string(kIoMessage)).internal_cause(std::move(cause));
}

AppError AppError::from(const std::filesystem::filesystem_error& failure) {
  return AppError(codes::kIoError, std::string(kIoMessage)).internal_cause(failure.what());
}

AppError AppError::from(const SqliteFailure& failure) {
  // Falls back to the number so that the cause is not blank: code 5 without a message gives
  // "SQLite result code 5".
  std::string cause = failure.message.empty()
                          ? fmt::format("SQLite result code {}", failure.result_code)
                          : failure.message;
  return AppError(codes::kDatabaseError, std::string(kDatabaseMessage))
      .internal_cause(std::move(cause));
}

AppError AppError::from(const JsonError& failure) {
  return AppError(codes::kSerializationError, std::string(kSerializationMessage))
      .internal_cause(failure.message);
}

AppError AppError::from(const nlohmann::json::exception& failure) {
  return AppError(codes::kSerializationError, std::string(kSerializationMessage))
      .internal_cause(failure.what());
}

// Callable only on an rvalue, so a named error needs std::move. JSON has no NaN or infinity;
// storing null also keeps two such errors equal, as NaN differs from itself.
AppError AppError::context(std::string_view key, double value) && {
  context_.insert_or_assign(std::string(key),
                            std::isfinite(value) ? nlohmann::json(value) : nlohmann::json());
  return std::move(*this);
}

AppError AppError::context(std::string_view key, std::int64_t value) && {
  context_.insert_or_assign(std::string(key), nlohmann::json(value));
  return std::move(*this);
}

// Kept apart from the signed overload so that values above 2^63 - 1 stay exact.
AppError AppError::context(std::string_view key, std::uint64_t value) && {
  context_.insert_or_assign(std::string(key), nlohmann::json(value));
  return std::move(*this);
}

AppError AppError::recoverable(bool value) && {
  recoverable_ = value;
  return std::move(*this);
}

AppError AppError::internal_cause(std::string cause) && {
  internal_cause_ = std::move(cause);
  return std::move(*this);
}

nlohmann::json AppError::to_json() const {
  // nlohmann::json keeps object members sorted by key, which gives the order the page expects:
  // code, context, message, recoverable.
  nlohmann::json out = nlohmann::json::object();
  out["code"] = code_.text();
  out["message"] = message_;
  out["recoverable"] = recoverable_;
  if (!context_.empty()) {
    nlohmann::json context = nlohmann::json::object();
    for (const auto& [key, value] : context_) context[key] = value;
    out["context"] = std::move(context);
  }
  return out;
}

std::string AppError::to_json_text() const { return dump_compact(to_json()); }

std::string AppError::to_string() const { return fmt::format("{}: {}", code_.text(), message_); }

// Strings are written as quoted JSON, so line breaks in them are escaped and an absent cause, the
// bare None, differs from a cause whose text is "None".
std::string AppError::debug_string() const {
  nlohmann::json context = nlohmann::json::object();
  for (const auto& [key, value] : context_) context[key] = value;
  return fmt::format(
      "AppError {{ code: {}, message: {}, recoverable: {}, context: {}, internal_cause: {} }}",
      dump_compact(code_.text()), dump_compact(message_), recoverable_, dump_compact(context),
      internal_cause_ ? dump_compact(*internal_cause_) : "None");
}

// Codes are compared by their text, not by pointer. The internal cause counts too, so two errors
// with the same JSON form can still be unequal.
bool operator==(const AppError& a, const AppError& b) {
  return a.code_ == b.code_.text() && a.message_ == b.message_ &&
         a.recoverable_ == b.recoverable_ && a.context_ == b.context_ &&
         a.internal_cause_ == b.internal_cause_;
}

// Uses the short form, so streaming an error does not reveal its internal cause.
std::ostream& operator<<(std::ostream& out, const AppError& error) {
  return out << error.to_string();
}

}  // namespace error

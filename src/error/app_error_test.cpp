/*
 * Pins down what an AppError shows to whom. The tests build errors directly, through chained
 * setters, or by converting failures of other libraries, then compare the accessors and the JSON
 * text with exact expected values. Code, message, context and the recoverable flag go into the
 * JSON, while the internal cause is reachable through its accessor and the debug string. The tests
 * share no state, so they can run in any order.
 */
#include "error/app_error.h"

#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "error/codes.h"

namespace error {
namespace {

TEST(AppErrorTest, NewErrorIsRecoverableWithEmptyContextAndNoCause) {
  AppError error(codes::kDraftNotFound, "The local draft has expired. Prepare it again.");
  EXPECT_EQ(error.code(), "DRAFT_NOT_FOUND");
  EXPECT_TRUE(error.recoverable());
  EXPECT_TRUE(error.context().empty());
  EXPECT_FALSE(error.internal_cause().has_value());
}

TEST(AppErrorTest, JsonWithoutContextHasExactlyThreeMembers) {
  AppError error(codes::kDraftNotFound, "The local draft has expired. Prepare it again.");
  // Comparing the whole text also fixes the member order and shows that an empty context is left
  // out rather than written as `{}`.
  EXPECT_EQ(
      error.to_json_text(),
      R"({"code":"DRAFT_NOT_FOUND","message":"The local draft has expired. Prepare it again.",)"
      R"("recoverable":true})");
  EXPECT_EQ(error.to_json().size(), 3u);
}

TEST(AppErrorTest, JsonWithContextListsMembersInKeyOrder) {
  // Each setter hands the error on, so calls chain. 250 MiB is 250 * 1024 * 1024 = 262144000
  // bytes, and "context" sorts between "code" and "message".
  auto error = AppError(codes::kUploadLimit, "The selected content exceeds the 250 MiB limit.")
                   .context("limitBytes", std::int64_t{262144000})
                   .recoverable(false);
  EXPECT_EQ(error.to_json_text(),
            R"({"code":"UPLOAD_LIMIT","context":{"limitBytes":262144000},)"
            R"("message":"The selected content exceeds the 250 MiB limit.","recoverable":false})");
}

TEST(AppErrorTest, ContextKeysSortedAndLastValueOfAKeyWins) {
  // "status" is set twice: 503 replaces 429 instead of adding a second member, and "limit" sorts
  // first although it was added later.
  auto error = AppError(codes::kTolvaneRateLimit, "x")
                   .context("status", std::int64_t{429})
                   .context("limit", std::int64_t{1})
                   .context("status", std::int64_t{503});
  EXPECT_EQ(error.to_json()["context"].dump(), R"({"limit":1,"status":503})");
}

TEST(AppErrorTest, ContextNumbersKeepSignRangeAndMapNonFiniteFloatsToNull) {
  // The largest unsigned value does not fit a signed 64-bit integer, so it must stay unsigned on
  // its way to the text. JSON has no infinity or NaN, hence null for "c" and "d".
  auto error = AppError(codes::kInvalidInput, "x")
                   .context("a", std::int64_t{-5})
                   .context("b", std::numeric_limits<std::uint64_t>::max())
                   .context("c", std::numeric_limits<double>::infinity())
                   .context("d", std::numeric_limits<double>::quiet_NaN())
                   .context("e", 1.5)
                   .context("f", std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(error.to_json()["context"].dump(),
            R"({"a":-5,"b":18446744073709551615,"c":null,"d":null,"e":1.5,)"
            R"("f":-9223372036854775808})");
}

TEST(AppErrorTest, TextFormIsCodeAndMessageWithoutCauseOrContext) {
  auto error = AppError(codes::kHistoryNotFound, "The history entry no longer exists.")
                   .context("status", std::int64_t{404})
                   .internal_cause("secret detail");
  EXPECT_EQ(error.to_string(), "HISTORY_NOT_FOUND: The history entry no longer exists.");
  EXPECT_EQ(error.to_json_text().find("secret detail"), std::string::npos);
  // Looks for the word itself, so a member named after the cause would fail here even if its value
  // were hidden.
  EXPECT_EQ(error.to_json_text().find("internal"), std::string::npos);
  EXPECT_NE(error.debug_string().find("secret detail"), std::string::npos);
}

TEST(AppErrorTest, DatabaseErrorKeepsEvenAnEmptyDetailAsCause) {
  // An empty detail is still a cause: has_value() tells it from an error that was given none.
  AppError error = AppError::database("");
  ASSERT_TRUE(error.internal_cause().has_value());
  EXPECT_EQ(*error.internal_cause(), "");
  // Two different details must give the same JSON, which proves that the detail does not leak into
  // it.
  EXPECT_EQ(error.to_json_text(), AppError::database("other detail").to_json_text());
  EXPECT_EQ(error.to_json_text(),
            R"({"code":"DATABASE_ERROR","message":"The local database could not complete the )"
            R"(operation.","recoverable":true})");
}

// One conversion and what it must yield. The views point at string literals, which outlive the
// table.
struct ConversionCase {
  AppError error;
  std::string_view code;
  std::string_view message;
  std::string_view cause;
};

TEST(AppErrorTest, ForeignFailuresConvertWithTheirTextAsCause) {
  // The SQLite failure with an empty text falls back to its number, so result code 5 becomes
  // "SQLite result code 5".
  const ConversionCase cases[] = {
      {AppError::from(std::error_code(ENOENT, std::generic_category())), "IO_ERROR",
       "A local file operation failed.", "No such file or directory (os error 2)"},
      {AppError::from(SqliteFailure{19, "UNIQUE constraint failed: history.id"}), "DATABASE_ERROR",
       "The local database could not complete the operation.",
       "UNIQUE constraint failed: history.id"},
      {AppError::from(SqliteFailure{5, ""}), "DATABASE_ERROR",
       "The local database could not complete the operation.", "SQLite result code 5"},
      {AppError::from(JsonError{"missing field `locale`"}), "SERIALIZATION_ERROR",
       "Local data could not be decoded.", "missing field `locale`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cause);
    EXPECT_EQ(c.error.code(), c.code);
    EXPECT_EQ(c.error.message(), c.message);
    EXPECT_TRUE(c.error.recoverable());
    EXPECT_TRUE(c.error.context().empty());
    // An optional without a value never equals a string, so a missing cause fails here too.
    EXPECT_EQ(c.error.internal_cause(), std::string(c.cause));
  }
}

TEST(AppErrorTest, LibraryExceptionsConvertWithTheirText) {
  try {
    // The object is never closed, so parse throws. FAIL() is reached just when it does not, and it
    // leaves the test.
    nlohmann::json ignored = nlohmann::json::parse("{");
    (void)ignored;
    FAIL() << "parse should throw";
  } catch (const nlohmann::json::exception& failure) {
    AppError error = AppError::from(failure);
    EXPECT_EQ(error.code(), "SERIALIZATION_ERROR");
    EXPECT_EQ(error.internal_cause(), std::string(failure.what()));
  }
  // The exception is built by hand, so no file is touched. The cause is compared with what()
  // because the wording of that text belongs to the standard library.
  std::filesystem::filesystem_error failure("cannot open", "/nowhere",
                                            std::make_error_code(std::errc::permission_denied));
  AppError error = AppError::from(failure);
  EXPECT_EQ(error.code(), "IO_ERROR");
  EXPECT_EQ(error.internal_cause(), std::string(failure.what()));
}

TEST(AppErrorTest, JsonTextOfAMessageThatIsNotUtf8DoesNotThrow) {
  // The byte 0xFF cannot occur in UTF-8, and nlohmann's dump() throws on such bytes by default.
  // The expected text has U+FFFD, encoded as EF BF BD, in its place.
  AppError error(codes::kInvalidInput, std::string("bad \xff name"));
  EXPECT_EQ(
      error.to_json_text(),
      "{\"code\":\"INVALID_INPUT\",\"message\":\"bad \xEF\xBF\xBD name\",\"recoverable\":true}");
}

}  // namespace
}  // namespace error

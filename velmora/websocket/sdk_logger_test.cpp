/*
 * Drives the log path from DISCORD_LOG through registered CallbackLogSink objects to the text of a
 * finished line. The sink tests register a sink by constructing it, log, and then compare what its
 * callback stored; destroying the sink ends delivery. Registration is shared by the whole process,
 * so each test keeps its sinks in a scope that closes before the next one starts. The LogMessage
 * tests skip the sinks and check line formatting and its helpers on fixed input.
 */
#include "websocket/sdk_logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace discord {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;

// Stores what a sink delivers. The callback holds a pointer to this object, so a Captured must
// stay in place and outlive its sink; declaring it before the sink gives that order of
// destruction.
struct Captured {
  std::vector<std::string> lines;
  std::vector<LoggingSeverity> severities;
  LogCallback Callback() {
    return [this](const std::string& line, LoggingSeverity severity) {
      lines.push_back(line);
      severities.push_back(severity);
    };
  }
};

// The message part of a delivered line.
std::string Message(const std::string& line) {
  // The prefix ends in "): " and the line in a newline, so 3 + 1 = 4 characters are taken off. In
  // "(a.cpp:1): hi\n" the marker is at 8 and the size is 14, which leaves 14 - 8 - 4 = 2
  // characters from position 11: "hi".
  const size_t start = line.find("): ");
  return line.substr(start + 3, line.size() - start - 4);
}

// A minimum below Warning widens nothing: with Verbose the sink still gets just the warning and
// the error, and None shuts out errors too.
TEST(SdkLoggerTest, SinksGetWarningsAndAboveFromTheirMinimum) {
  const struct {
    LoggingSeverity minimum;
    std::vector<std::string> received;
  } cases[] = {
      {LoggingSeverity::Verbose, {"warning", "error"}},
      {LoggingSeverity::Warning, {"warning", "error"}},
      {LoggingSeverity::Error, {"error"}},
      {LoggingSeverity::None, {}},
  };
  for (const auto& c : cases) {
    Captured captured;
    // Lives for one pass of the loop, so a case is not affected by the minimum of the case before
    // it.
    CallbackLogSink sink(captured.Callback(), c.minimum);
    DISCORD_LOG(Verbose, "verbose");
    DISCORD_LOG(Info, "info");
    DISCORD_LOG(Warning, "warning");
    DISCORD_LOG(Error, "error");
    std::vector<std::string> messages;
    for (const std::string& line : captured.lines) {
      messages.push_back(Message(line));
    }
    EXPECT_EQ(messages, c.received) << static_cast<int>(c.minimum);
  }
}

TEST(SdkLoggerTest, DeliversInRegistrationOrderAndStopsFormattingWithoutSinks) {
  std::vector<std::string> order;
  auto first = std::make_unique<CallbackLogSink>(
      [&](const std::string&, LoggingSeverity) { order.push_back("first"); },
      LoggingSeverity::Warning);
  auto second = std::make_unique<CallbackLogSink>(
      [&](const std::string&, LoggingSeverity) { order.push_back("second"); },
      LoggingSeverity::Error);
  DISCORD_LOG(Warning, "w");
  DISCORD_LOG(Error, "e");
  // "w" passes only the first sink's minimum, while "e" passes both and reaches them in the order
  // they were constructed.
  EXPECT_THAT(order, ElementsAre("first", "first", "second"));

  first.reset();
  // The remaining sink starts at Error, so a warning now has no taker even though a sink is still
  // registered.
  EXPECT_FALSE(LogSeverityWanted(LoggingSeverity::Warning));
  EXPECT_TRUE(LogSeverityWanted(LoggingSeverity::Error));
  second.reset();
  EXPECT_FALSE(LogSeverityWanted(LoggingSeverity::Error));

  // No sink: the arguments are not even evaluated.
  int evaluated = 0;
  DISCORD_LOG(Error, ++evaluated);
  EXPECT_EQ(evaluated, 0);
}

TEST(SdkLoggerTest, FormatsEveryKindOfArgument) {
  Captured captured;
  CallbackLogSink sink(captured.Callback(), LoggingSeverity::Warning);
  const std::string text = "str";
  const std::string_view view = "view";
  const char* null = nullptr;
  int local = 0;
  // One argument for each kind the formatter tells apart. 18446744073709551615 is 2^64 - 1, which
  // would come out negative if it went through a signed type. A null char pointer gives "(null)",
  // a void pointer a fixed text instead of its address, and true gives 1.
  DISCORD_LOG(Warning, -5, " ", 7L, " ", -8LL, " ", 9u, " ", 10UL, " ", 18446744073709551615ULL,
              " ", 1.5, " ", 2.25L, " ", null, " ", text, " ", view, " ",
              static_cast<const void*>(&local), " ", true);
  ASSERT_EQ(captured.lines.size(), 1u);
  EXPECT_EQ(Message(captured.lines[0]),
            "-5 7 -8 9 10 18446744073709551615 1.500000 2.250000 (null) str view An unprintable "
            "void pointer 1");
}

TEST(SdkLoggerTest, TheLineCarriesTimeThreadAndLocationAndIsRedacted) {
  Captured captured;
  CallbackLogSink sink(captured.Callback(), LoggingSeverity::Warning);
  // Supplies the bracketed number that the pattern below expects between the time and the
  // location.
  SetThreadIdGetter(&SystemThreadId);
  DISCORD_LOG(Error, R"(reply {"token":"secret"} with Bearer abc)");
  ASSERT_EQ(captured.lines.size(), 1u);
  // MatchesRegex must match the whole line, so this also pins the single newline at the end. The
  // token value and the word after Bearer become ***, while the text around them stays.
  EXPECT_THAT(captured.lines[0],
              MatchesRegex(R"(\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}\] )"
                           R"(\[[0-9]+\] \(sdk_logger_test\.cpp:[0-9]+\): )"
                           R"(reply \{"token":"\*\*\*"\} with Bearer \*\*\*)"
                           "\n"));
  EXPECT_EQ(captured.severities, std::vector<LoggingSeverity>{LoggingSeverity::Error});
}

TEST(SdkLoggerTest, ListsThatDoNotStartWithALocationOrHoldUnknownCodesAreDropped) {
  Captured captured;
  CallbackLogSink sink(captured.Callback(), LoggingSeverity::Warning);
  static constexpr LogArgType kNoLocation[] = {LogArgType::kCharP, LogArgType::kEnd};
  OutputSDKLog(kNoLocation, "x");
  // The first code is valid here; the second kLogMetadata stands where a message argument belongs,
  // and that drops the whole line, "x" included.
  static constexpr LogArgType kBadCode[] = {LogArgType::kLogMetadata, LogArgType::kCharP,
                                            LogArgType::kLogMetadata, LogArgType::kEnd};
  // Error is above the sink's minimum, so the severity filter cannot be what keeps this line away.
  OutputSDKLog(kBadCode, LogMetadata{"f.cpp", PackLineAndSeverity(1, LoggingSeverity::Error)}, "x",
               LogMetadata{"g.cpp", 0});
  EXPECT_TRUE(captured.lines.empty());
}

TEST(LogMessageTest, WritesTheDocumentedLine) {
  const char* oldTz = std::getenv("TZ");
  // Copied because setenv may invalidate the text getenv returned; afterwards oldTz is only
  // compared with null.
  const std::string savedTz = oldTz != nullptr ? oldTz : "";
  setenv("TZ", "UTC", 1);
  // Makes the C library read TZ again, so that local time is UTC and the expected text does not
  // depend on the machine.
  tzset();
  LogMessage message;
  message.file = FileBaseName("C:\\src\\velmora\\example.cpp");
  message.line = 130;
  message.message = "hello";
  // 2025-01-31 14:05:09.007 UTC
  const auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(1738332309007));
  // With no thread id set, its brackets are left out altogether. The 7 milliseconds are padded to
  // 007.
  EXPECT_EQ(message.ToString(at), "[2025-01-31 14:05:09.007] (example.cpp:130): hello\n");
  message.threadId = "259";
  EXPECT_EQ(message.ToString(at), "[2025-01-31 14:05:09.007] [259] (example.cpp:130): hello\n");
  // An unset TZ differs from an empty one, so a variable that was absent is removed again instead
  // of being set to "".
  if (oldTz != nullptr) {
    setenv("TZ", savedTz.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(LogMessageTest, BaseNamesAndPointers) {
  EXPECT_EQ(FileBaseName("/a/b/c.cpp"), "c.cpp");
  // Both separators count, and the last one of either kind ends the directory part.
  EXPECT_EQ(FileBaseName("a\\b/c\\d.cpp"), "d.cpp");
  EXPECT_EQ(FileBaseName("plain.cpp"), "plain.cpp");
  // 1042 is 130 * 8 + 2: the line sits above the low three bits, which hold 2 for Warning.
  EXPECT_EQ(PackLineAndSeverity(130, LoggingSeverity::Warning), 1042u);
  EXPECT_EQ(UintptrToString(0), "0x0");
  EXPECT_EQ(UintptrToString(0xdeadbeef), "0xdeadbeef");
  // Sixteen digits assume a 64-bit uintptr_t.
  EXPECT_EQ(UintptrToString(~uintptr_t{0}), "0xffffffffffffffff");
}

}  // namespace
}  // namespace discord

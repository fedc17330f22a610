/*
 * Checks which bridge answers are accepted, which are refused, and that a float wait keeps its
 * decimal spelling when widened. The inputs are literal JSON texts, and whole records are compared
 * so that a stray default would show.
 */
#include "discord/models/native_message_event.h"

#include <gtest/gtest.h>

namespace discord::models {
namespace {

TEST(NativeMessageEventTest, ReadsTheAnswerKeysAndRefusesWrongTypes) {
  // Sets each known key, plus `errorType`, which the reader does not ask for and must ignore.
  auto full = read_native_message_event(
      R"({"requestId":"r","messageId":"9","message":"m","errorCode":-5,"httpStatus":429,)"
      R"("retryable":true,"retryAfterSeconds":1.5,"errorType":3})");
  ASSERT_TRUE(full);
  EXPECT_EQ(*full, (NativeMessageEvent{"r", "9", "m", -5, 429, true, 1.5f}));

  auto bare = read_native_message_event(R"({"requestId":"r","messageId":null,"retryable":null})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(*bare, (NativeMessageEvent{.request_id = "r"}));

  // Each text breaks one rule; 2147483648 is one more than the largest 32-bit signed value.
  for (const char* text : {
           R"({"messageId":"9"})",                         // no request id
           R"({"requestId":null})",                        // null request id
           R"({"requestId":"r","messageId":9})",           // id as a number
           R"({"requestId":"r","errorCode":2147483648})",  // beyond 32 bits
           R"({"requestId":"r","httpStatus":4.0E2})",      // not a whole number
           R"({"requestId":"r","retryable":1})",
           R"({"requestId":"r","retryAfterSeconds":"1"})",
           R"({"requestId":"r","requestId":"s"})",
           R"(["r"])",
           "not json",
       }) {
    EXPECT_FALSE(read_native_message_event(text)) << text;
  }
}

TEST(NativeMessageEventTest, RetryAfterGoesBackOutAsWritten) {
  // Exact equality matters: a plain cast of 0.1f gives 0.10000000149011612 and would fail.
  EXPECT_EQ(widen_shortest(0.1f), 0.1);
  EXPECT_EQ(widen_shortest(12.3f), 12.3);
  EXPECT_EQ(widen_shortest(0.0f), 0.0);
}

}  // namespace
}  // namespace discord::models

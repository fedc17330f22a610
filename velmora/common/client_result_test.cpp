/*
 * Pins the exact text form of results and the contents of the shared constants. Failed fills the
 * fields directly, so the table can combine values that FailedResult does not take.
 */
#include "common/client_result.h"

#include <gtest/gtest.h>

namespace discord {
namespace {

// Leaves successful at its default of false, which is what makes ToString produce text.
ClientResult Failed(ErrorType type, std::string error, int32_t code, int32_t status,
                    std::string body, float retryAfter) {
  ClientResult result;
  result.type = type;
  result.error = std::move(error);
  result.errorCode = code;
  result.status = status;
  result.responseBody = std::move(body);
  result.retryAfter = retryAfter;
  return result;
}

// The rows cover the body standing in for an empty error, a result with only a type and text, a
// negative delay that is left out, and a failure with no text, whose line still ends in "Error: "
// with the space.
TEST(ClientResultTest, TextFormNamesOnlyWhatIsSet) {
  const struct {
    ClientResult result;
    std::string text;
  } cases[] = {
      {Failed(ErrorType::HttpError, "", 0, 500, "oops", 1.5f),
       "ErrorType: 2 HttpStatusCode: 500 Error: oops RetryAfter: 1.500000 seconds"},
      {Failed(ErrorType::ClientNotReady, "Client::Status is not READY.", 0, 0, "", 0),
       "ErrorType: 3 Error: Client::Status is not READY."},
      {Failed(ErrorType::HttpError, "Unknown User", 10013, 404, "{}", -2.0f),
       "ErrorType: 2 ErrorCode: 10013 HttpStatusCode: 404 Error: Unknown User"},
      {Failed(ErrorType::NetworkError, "", 0, 0, "", 0), "ErrorType: 1 Error: "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.result.ToString(), c.text);
  }

  // Every other field is filled, so the empty text shows that the success flag alone decides.
  ClientResult success = Failed(ErrorType::HttpError, "ignored", 1, 500, "ignored", 3);
  success.successful = true;
  EXPECT_EQ(success.ToString(), "");
}

TEST(ClientResultTest, ConstantResults) {
  EXPECT_EQ(DisabledApiResult.ToString(),
            "ErrorType: 4 Error: This function has been temporarily disabled for stability "
            "reasons.");
  EXPECT_EQ(ClientNotReadyResult.type, ErrorType::ClientNotReady);
  EXPECT_TRUE(GatewayNotConnectedResult.error.starts_with(
      "The internal socket connection does not exist."));
  EXPECT_FALSE(GatewayNotConnectedResult.successful);
  EXPECT_EQ(GatewayNotConnectedResult.status, 0);
}

}  // namespace
}  // namespace discord

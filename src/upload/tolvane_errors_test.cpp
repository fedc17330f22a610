/*
 * Pins down how replies become errors and how the JSON messages are read and written, without a
 * network: replies are built by hand and tables of cases run through the real functions. Expected
 * French messages and request bodies are compared exactly, so a change of wording or field order
 * in the library must be made here too.
 */
#include "upload/tolvane_errors.h"

#include <gtest/gtest.h>

#include "upload/tolvane_messages.h"

namespace upload::tolvane {
namespace {

// The state is independent of the body, so a case can pair a readable message with a state that
// forbids its use.
http::Response reply(int status, std::string body,
                     http::BodyState state = http::BodyState::kComplete) {
  http::Response out;
  out.status = status;
  out.body = std::move(body);
  out.body_state = state;
  return out;
}

TEST(ApiStatusErrorTest, MapsStatusesAndPrefersTheServicesOwnMessage) {
  struct Case {
    int status;
    std::string body;
    http::BodyState state;
    std::string_view code;
    std::string message;
    bool recoverable;
  };
  using S = http::BodyState;
  // A usable message changes the text but not the code: 429 with "x" stays TOLVANE_RATE_LIMIT. The
  // 500 row shows that an empty message still replaces the default. The kDeclaredTooLarge row
  // holds good JSON that must be ignored because of its state, and the last row repeats "error",
  // which makes the whole reply unusable as a source of text.
  const Case cases[] = {
      {401, "", S::kComplete, "TOLVANE_AUTH_UNAVAILABLE",
       "L’identité Parvela n’a pas pu être validée.", true},
      {403, "{}", S::kComplete, "TOLVANE_AUTH_UNAVAILABLE",
       "L’identité Parvela n’a pas pu être validée.", true},
      {413, "", S::kComplete, "TOLVANE_FILE_REJECTED", "Le fichier dépasse la limite Tolvane Drop.",
       false},
      {429, R"({"error":{"message":"x"}})", S::kComplete, "TOLVANE_RATE_LIMIT", "x", true},
      {503, R"({"error":null})", S::kComplete, "TOLVANE_UNAVAILABLE",
       "Tolvane Drop est temporairement indisponible.", true},
      {500, R"({"error":{"message":""}})", S::kComplete, "TOLVANE_UNAVAILABLE", "", true},
      {599, "not json", S::kComplete, "TOLVANE_UNAVAILABLE",
       "Tolvane Drop est temporairement indisponible.", true},
      {302, "", S::kComplete, "TOLVANE_REQUEST_REJECTED", "Tolvane Drop a refusé la demande.",
       true},
      {404, R"({"error":{"message":1}})", S::kComplete, "TOLVANE_REQUEST_REJECTED",
       "Tolvane Drop a refusé la demande.", true},
      {200, R"({"error":{"message":"m"}})", S::kComplete, "TOLVANE_REQUEST_REJECTED", "m", true},
      {429, R"({"error":{"message":"x"}})", S::kDeclaredTooLarge, "TOLVANE_RATE_LIMIT",
       "Tolvane Drop reçoit trop de demandes.", true},
      {400, R"({"error":{"message":"x"},"error":{"message":"y"}})", S::kComplete,
       "TOLVANE_REQUEST_REJECTED", "Tolvane Drop a refusé la demande.", true},
  };
  for (const auto& test : cases) {
    auto failure = api_status_error(reply(test.status, test.body, test.state));
    EXPECT_EQ(failure.code().text(), test.code) << test.status << " " << test.body;
    EXPECT_EQ(failure.message(), test.message) << test.status << " " << test.body;
    EXPECT_EQ(failure.recoverable(), test.recoverable);
    EXPECT_EQ(failure.context().at("status"), test.status);
    // The service's text goes into the message, not into the internal cause.
    EXPECT_FALSE(failure.internal_cause());
  }
}

TEST(BoundedBodyTest, RefusesOversizedAndBrokenBodies) {
  EXPECT_EQ(*bounded_body(reply(200, "{}")), "{}");
  // Too large by declaration and too large in fact must look the same to the caller.
  for (auto state : {http::BodyState::kDeclaredTooLarge, http::BodyState::kTooLarge}) {
    auto body = bounded_body(reply(200, "", state));
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error().code().text(), "TOLVANE_INVALID_RESPONSE");
    EXPECT_EQ(body.error().internal_cause(), "oversized response");
  }
  // A body that breaks off while being read is a transport failure, so it gets the network code
  // even with status 200.
  auto broken = reply(200, "", http::BodyState::kReadFailed);
  broken.body_error = "connection reset";
  auto body = bounded_body(broken);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().code().text(), "TOLVANE_NETWORK");
  EXPECT_EQ(body.error().internal_cause(), "connection reset");
}

TEST(TolvaneMessagesTest, ReadersFollowTheJsonRules) {
  // Unknown fields and trailing white space are accepted, while the rows below refuse trailing
  // text.
  EXPECT_TRUE(read_upload_view(R"({"shareUrl":"s","expiresAt":"","extra":[1,{}]} )"));
  EXPECT_EQ(read_upload_view(R"({"shareUrl":"s","expiresAt":""})")->expires_at, "");
  struct Case {
    const char* body;
    const char* error_part;
  };
  for (const auto& test :
       {Case{R"({"shareUrl":"s"})", "missing field `expiresAt`"},
        Case{R"({"shareUrl":"s","shareUrl":"t","expiresAt":""})", "duplicate field `shareUrl`"},
        Case{R"({"shareUrl":1,"expiresAt":""})", "expected a string"},
        Case{R"([1])", "expected struct UploadView"},
        Case{R"({"shareUrl":"s","expiresAt":""} x)", "parse error"}, Case{"", "parse error"}}) {
    // Matching a fragment leaves the rest of the error text free to change.
    auto view = read_upload_view(test.body);
    ASSERT_FALSE(view) << test.body;
    EXPECT_NE(view.error().find(test.error_part), std::string::npos) << view.error();
  }
  // Inside requiredHeaders a repeated name keeps its last value, as plain objects do.
  auto created = read_create_upload_response(
      R"({"uploadId":"i","uploadUrl":"u","shareUrl":"s","requiredHeaders":{"A":"1","A":"2"}})");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->required_headers, (std::map<std::string, std::string>{{"A", "2"}}));
}

TEST(TolvaneMessagesTest, BodiesAreCompactWithClampedLifetimes) {
  UploadInput input;
  input.file_name = "a \"b\".txt";
  input.title = "Rapport é";
  input.content_type = "text/plain";
  input.size = 42;
  struct Case {
    std::uint64_t asked;
    std::uint64_t sent;
  };
  // The bounds are 3600 and 604800 seconds: 60 is raised, 10,000,000 is cut, and 3601, just above
  // the lower bound, passes unchanged, which shows that values in range are not rounded.
  for (const auto& test : {Case{0, 3600}, Case{60, 3600}, Case{3601, 3601}, Case{86400, 86400},
                           Case{10'000'000, 604800}}) {
    input.lifetime_seconds = test.asked;
    // Quotes are escaped, while é stays as plain UTF-8; the description, left unset above, is
    // still sent as an empty string.
    EXPECT_EQ(
        create_upload_body(input),
        R"({"fileName":"a \"b\".txt","title":"Rapport é","description":"","contentType":"text/plain","sizeBytes":42,"expiresInSeconds":)" +
            std::to_string(test.sent) + "}");
    EXPECT_EQ(renew_upload_body(test.asked),
              R"({"expiresInSeconds":)" + std::to_string(test.sent) + "}");
  }
  // The checksum is copied in as given: "ab" is too short for a SHA-256 digest and still passes.
  EXPECT_EQ(complete_upload_body("ab"), R"({"checksumSha256":"ab"})");
}

}  // namespace
}  // namespace upload::tolvane

/*
 * Checks the reply functions on hand-built bodies and responses, with no network involved. Each
 * test walks a table of cases and puts the case's label, body or message in most failure texts, so
 * that a failing row can be found. The expected French messages are compared in full, because
 * several refusals share the code "UPLOAD_SERVICE_ERROR" and only the message tells them apart.
 * Changing a message in the reply code therefore means changing it here too.
 */
#include "upload/gofile_reply.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace upload::gofile {
namespace {

constexpr const char* kShare = "gofile.test";

// Wraps the data in an otherwise good reply, so that a refusal can only come from the data itself.
std::string upload_reply(nlohmann::json data) {
  return nlohmann::json{{"status", "ok"}, {"data", std::move(data)}}.dump();
}

// Covers which key supplies the content id and the guest token, and that a bad optional value
// falls back without failing the parse.
TEST(ParseUploadResponseTest, TakesTheFirstStringIdAndAWellFormedGuestToken) {
  const std::string page = "https://gofile.test/d/Code_1";
  // Sixteen characters is the shortest token accepted; the cases below use 15 and 513 to step just
  // outside the limits.
  const std::string token(16, 'g');
  struct Case {
    const char* label;
    nlohmann::json data;
    std::string content_id;
    std::optional<std::string> guest_token;
  };
  // The pairs to keep in mind are a number, which is skipped in favour of the next key, and an
  // unusable string, which ends the search. "a b" is a string with a space, so folderId is never
  // consulted and the download code is used. The token with a control character is 17 long, within
  // the limits, so only the character check can refuse it.
  const Case cases[] = {
      {"no id keys", {{"downloadPage", page}}, "Code_1", std::nullopt},
      {"parent folder",
       {{"downloadPage", page}, {"parentFolder", "f-1"}, {"guestToken", token}},
       "f-1",
       token},
      {"numeric first key skipped",
       {{"downloadPage", page}, {"parentFolder", 7}, {"folderId", "f2"}},
       "f2",
       std::nullopt},
      {"bad first string decides",
       {{"downloadPage", page}, {"parentFolder", "a b"}, {"folderId", "f2"}},
       "Code_1",
       std::nullopt},
      {"id last", {{"downloadPage", page}, {"id", "x"}}, "x", std::nullopt},
      {"short token",
       {{"downloadPage", page}, {"guestToken", std::string(15, 'g')}, {"token", token}},
       "Code_1",
       std::nullopt},
      {"token when guestToken is not a string",
       {{"downloadPage", page}, {"guestToken", 1}, {"token", token}},
       "Code_1",
       token},
      {"token with a control",
       {{"downloadPage", page}, {"guestToken", token + "\x01"}},
       "Code_1",
       std::nullopt},
      {"token too long",
       {{"downloadPage", page}, {"guestToken", std::string(513, 'g')}},
       "Code_1",
       std::nullopt},
  };
  for (const auto& test : cases) {
    auto parsed = parse_upload_response(upload_reply(test.data), kShare);
    ASSERT_TRUE(parsed) << test.label << ": " << parsed.error();
    EXPECT_EQ(parsed->content_id, test.content_id) << test.label;
    EXPECT_EQ(parsed->download_code, "Code_1") << test.label;
    EXPECT_EQ(parsed->guest_token, test.guest_token) << test.label;
  }
  // Outer spaces, upper case in scheme and host, and the default port 443 all disappear in the
  // stored link. The host check passes because it sees the normalised host without the port.
  auto normalised = parse_upload_response(
      upload_reply({{"downloadPage", " HTTPS://GoFile.Test:443/d/abc "}}), kShare);
  ASSERT_TRUE(normalised);
  EXPECT_EQ(normalised->download_page, "https://gofile.test/d/abc");
}

// Each case fails at one stage of the parse, and the rows follow the order of those stages: JSON,
// data object, page string, URL, allowed form, share code.
TEST(ParseUploadResponseTest, RefusesMissingOrUnexpectedPages) {
  struct Case {
    std::string body;
    const char* message;
  };
  auto with_page = [](nlohmann::json page) { return upload_reply({{"downloadPage", page}}); };
  // The last three pages pass the host and path checks and fail only on the code: an empty last
  // segment, a dot, and 129 characters where 128 is the limit.
  const Case cases[] = {
      {"not json", "GoFile a retourné une réponse invalide."},
      {R"({"status":"ok"})", "GoFile n’a pas retourné les métadonnées."},
      {R"({"data":[1]})", "GoFile n’a pas retourné les métadonnées."},
      {upload_reply({{"x", 1}}), "GoFile n’a pas retourné de page de téléchargement."},
      {with_page(5), "GoFile n’a pas retourné de page de téléchargement."},
      {with_page("  "), "GoFile n’a pas retourné de page de téléchargement."},
      {with_page("gofile.test/d/abc"), "GoFile a retourné une page invalide."},
      {with_page("https://other.test/d/abc"), "GoFile a retourné une page inattendue."},
      {with_page("http://gofile.test/d/abc"), "GoFile a retourné une page inattendue."},
      {with_page("https://gofile.test/d/abc?x=1"), "GoFile a retourné une page inattendue."},
      {with_page("https://gofile.test/d/abc#"), "GoFile a retourné une page inattendue."},
      {with_page("https://u@gofile.test/d/abc"), "GoFile a retourné une page inattendue."},
      {with_page("https://gofile.test/e/abc"), "GoFile a retourné une page inattendue."},
      {with_page("https://gofile.test/d/abc/"), "GoFile a retourné un code de partage invalide."},
      {with_page("https://gofile.test/d/a.b"), "GoFile a retourné un code de partage invalide."},
      {with_page("https://gofile.test/d/" + std::string(129, 'a')),
       "GoFile a retourné un code de partage invalide."},
  };
  for (const auto& test : cases) {
    auto parsed = parse_upload_response(test.body, kShare);
    ASSERT_FALSE(parsed) << test.body;
    EXPECT_EQ(parsed.error().code().text(), "UPLOAD_SERVICE_ERROR");
    EXPECT_EQ(parsed.error().message(), test.message) << test.body;
    // Parse errors carry no context, unlike the HTTP status errors of ensure_success.
    EXPECT_TRUE(parsed.error().context().empty());
  }
}

// Pins the precedence between the HTTP status, the JSON "status" and allow_not_found.
TEST(EnsureSuccessTest, JudgesStatusesAndTheApiStatusText) {
  struct Case {
    int status;
    const char* body;
    bool allow_not_found;
    const char* code;  // "" for success
  };
  // A 413 fails even with an "ok" body, because the body is not read outside 2xx. "OK" is refused
  // as the match is exact, while "NOTFOUND" is accepted once not-found is allowed. A 429 stays an
  // error with allow_not_found set, since that flag excuses only not-found replies.
  const Case cases[] = {
      {200, R"({"status":"ok"})", false, ""},
      {201, R"({"status":"ok","data":{}})", false, ""},
      {200, R"({"status":"OK"})", false, "UPLOAD_SERVICE_ERROR"},
      {200, R"({"status":"error-notFound"})", false, "UPLOAD_SERVICE_ERROR"},
      {200, R"({"status":"error-notFound"})", true, ""},
      {200, R"({"status":"NOTFOUND"})", true, ""},
      {200, R"({"status":1})", true, "UPLOAD_SERVICE_ERROR"},
      {200, R"({})", false, "UPLOAD_SERVICE_ERROR"},
      {200, "not json", false, "UPLOAD_SERVICE_ERROR"},
      {404, "", false, "GOFILE_ERROR"},
      {404, "", true, ""},
      {413, R"({"status":"ok"})", false, "GOFILE_TOO_LARGE"},
      {429, "", true, "GOFILE_RATE_LIMIT"},
      {503, "", false, "GOFILE_UNAVAILABLE"},
      {302, "", false, "GOFILE_ERROR"},
  };
  for (const auto& test : cases) {
    auto judged =
        ensure_success({static_cast<std::uint16_t>(test.status), test.body}, test.allow_not_found);
    const std::string label = std::to_string(test.status) + " " + test.body;
    if (std::string_view(test.code).empty()) {
      EXPECT_TRUE(judged) << label;
      continue;
    }
    ASSERT_FALSE(judged) << label;
    EXPECT_EQ(judged.error().code().text(), test.code) << label;
    // Only a refused HTTP status puts "status" in the context; a refusal within 2xx is recognised
    // by its message.
    if (test.status < 200 || test.status > 299) {
      EXPECT_EQ(judged.error().context().at("status"), test.status);
    } else {
      EXPECT_EQ(judged.error().message(), "GoFile a retourné un statut d’API invalide.");
    }
  }
}

TEST(BoundedResponseTest, RefusesOversizedUnreadableAndNonUtf8Bodies) {
  // Sets body_error for every state, although bounded_response reads it only for kReadFailed.
  auto reply = [](http::BodyState state, std::string body) {
    http::Response out;
    out.status = 200;
    out.body_state = state;
    out.body = std::move(body);
    out.body_error = "reset";
    return out;
  };
  EXPECT_EQ(bounded_response(reply(http::BodyState::kComplete, "é"))->body, "é");
  struct Case {
    http::Response reply;
    const char* message;
  };
  // The last two bodies are complete but malformed: \xc3 must be followed by a continuation byte
  // and "(" is not one, and \xed\xa0\x80 would encode the surrogate U+D800, which UTF-8 forbids.
  const Case cases[] = {
      {reply(http::BodyState::kDeclaredTooLarge, ""), "GoFile a retourné une réponse trop grande."},
      {reply(http::BodyState::kTooLarge, ""), "GoFile a retourné une réponse trop grande."},
      {reply(http::BodyState::kReadFailed, ""), "La réponse GoFile ne peut pas être lue."},
      {reply(http::BodyState::kComplete, "\xc3("), "GoFile a retourné une réponse non UTF-8."},
      {reply(http::BodyState::kComplete, "\xed\xa0\x80"),
       "GoFile a retourné une réponse non UTF-8."},
  };
  for (const auto& test : cases) {
    auto response = bounded_response(test.reply);
    ASSERT_FALSE(response) << test.message;
    EXPECT_EQ(response.error().code().text(), "UPLOAD_SERVICE_ERROR");
    EXPECT_EQ(response.error().message(), test.message);
  }
}

}  // namespace
}  // namespace upload::gofile

/*
 * Tests each validator with accepted input and with input spoiled in one place at a time.
 * `expect_refused` checks code, recoverability and cause together, so a case fails if the right
 * input is refused for the wrong reason. The constants at the top form one consistent set of id
 * and hosts that the good URLs and headers are built from.
 */
#include "upload/tolvane_validators.h"

#include <gtest/gtest.h>

namespace upload::tolvane {
namespace {

// Sixteen bytes with upper and lower case, digits, "_" and "-", so one accepted id covers every
// permitted kind of character.
constexpr const char* kId = "Ab3_-xYz09Qwerty";
constexpr const char* kShareHost = "drop.example";
constexpr const char* kStorageHost = "objects.example";

// Expects the validator's error to be TOLVANE_INVALID_RESPONSE with `reason` as cause.
template <typename Result>
void expect_refused(const Result& result, const std::string& reason, const std::string& label) {
  // `ASSERT` leaves only this helper, not the calling test, so a loop goes on to its next case.
  // The label tells which one failed.
  ASSERT_FALSE(result) << label;
  EXPECT_EQ(result.error().code().text(), "TOLVANE_INVALID_RESPONSE") << label;
  EXPECT_FALSE(result.error().recoverable());
  EXPECT_EQ(result.error().internal_cause(), reason) << label;
}

TEST(ValidateUploadIdTest, AcceptsOnlySixteenSafeAsciiBytes) {
  EXPECT_TRUE(validate_upload_id(kId));
  // The first two are 15 and 17 bytes long. Those with "." and "/" have 16, so only the character
  // can be at fault.
  for (const char* id : {"Ab3_-xYz09Qwert", "Ab3_-xYz09Qwerty1", "Ab3_-xYz09Qwer.y",
                         "Ab3_-xYz09Qwer/y", "Ab3_-xYz09Qwe\xc3\xa9", ""}) {
    expect_refused(validate_upload_id(id), "invalid upload id", id);
  }
}

TEST(ValidateShareUrlTest, AcceptsOnlyTheShareHostsPageForTheId) {
  const std::string good = std::string("https://") + kShareHost + "/d/" + kId;
  EXPECT_TRUE(validate_share_url(good, kId, kShareHost));
  // The parser lower-cases scheme and host and drops 443 as the default https port, so this equals
  // the plain form. Port 444 in the list below stays and is refused.
  EXPECT_TRUE(
      validate_share_url("HTTPS://Drop.Example:443/d/" + std::string(kId), kId, kShareHost));
  for (const std::string& url : std::vector<std::string>{
           "http://drop.example/d/" + std::string(kId),
           "https://other.example/d/" + std::string(kId),
           "https://drop.example:444/d/" + std::string(kId),
           "https://me@drop.example/d/" + std::string(kId), good + "?x=1", good + "?", good + "#",
           good + "/", "https://drop.example/d/Ab3_-xYz09Qwertz",
           std::string("https://drop.example/d/")}) {
    expect_refused(validate_share_url(url, kId, kShareHost), "unexpected share URL", url);
  }
  // Text that isn't a URL at all fails in the parser, and its own message is passed on as the
  // cause.
  auto unparsable = validate_share_url("not a url", kId, kShareHost);
  ASSERT_FALSE(unparsable);
  EXPECT_EQ(unparsable.error().internal_cause(), "relative URL without a base");
}

// Varies only the query and, for one case, the id in the path. Cases with another scheme, host,
// user or bucket are spelled out in full.
std::string storage_url(const std::string& query, const std::string& path_id = kId) {
  return std::string("https://") + kStorageHost + "/tolvane-drop-production/uploads/" + path_id +
         "?" + query;
}

TEST(ValidateUploadUrlTest, RequiresAPresignedAddressOnTheStorageHost) {
  const std::string signature = "X-Amz-Signature=" + std::string(64, 'f');
  // Complete except for X-Amz-Expires, which each case appends with the value it wants to test.
  const std::string base =
      "X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=k%2F2026&" + signature;
  // The limits 1 and 300 both pass. With 999 followed by 300 the last value wins, and an extra key
  // such as X-Amz-Date is ignored.
  for (const std::string& query :
       std::vector<std::string>{base + "&X-Amz-Expires=300", base + "&X-Amz-Expires=1",
                                base + "&X-Amz-Expires=999&X-Amz-Expires=300",
                                base + "&X-Amz-Expires=300&X-Amz-Date=20261217T000000Z"}) {
    EXPECT_TRUE(validate_upload_url(storage_url(query), kId, kStorageHost)) << query;
  }
  const std::string expires = "&X-Amz-Expires=300";
  // 0 and 301 lie just outside the limits, and signatures of 63 and 65 bytes just miss 64. The
  // lower-case algorithm value and the lower-case key are refused because query keys and values
  // are compared exactly, unlike header names.
  for (const std::string& url : std::vector<std::string>{
           storage_url(base + "&X-Amz-Expires=0"), storage_url(base + "&X-Amz-Expires=301"),
           storage_url(base + "&X-Amz-Expires=-1"), storage_url(base + "&X-Amz-Expires=abc"),
           storage_url("X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=k&X-Amz-Signature=" +
                       std::string(63, 'f') + expires),
           storage_url("X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=k&X-Amz-Signature=" +
                       std::string(65, 'f') + expires),
           storage_url("X-Amz-Algorithm=aws4-hmac-sha256&X-Amz-Credential=k&" + signature +
                       expires),
           storage_url("X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=&" + signature + expires),
           storage_url("X-Amz-Algorithm=AWS4-HMAC-SHA256&" + signature + expires),
           storage_url("x-amz-algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=k&" + signature +
                       expires),
           storage_url(base + expires, "Ab3_-xYz09Qwertz"), storage_url(base + expires) + "#f",
           "http://objects.example/tolvane-drop-production/uploads/" + std::string(kId) + "?" +
               base + expires,
           "https://evil.example/tolvane-drop-production/uploads/" + std::string(kId) + "?" + base +
               expires,
           "https://u:p@objects.example/tolvane-drop-production/uploads/" + std::string(kId) + "?" +
               base + expires,
           "https://objects.example/other-bucket/uploads/" + std::string(kId) + "?" + base +
               expires}) {
    expect_refused(validate_upload_url(url, kId, kStorageHost), "unexpected storage URL", url);
  }
}

TEST(ValidateRequiredHeadersTest, AcceptsTheFourHeadersInAnyCaseAndLowerCasesThem) {
  using Headers = std::map<std::string, std::string>;
  const Headers mixed = {{"Content-Type", "text/plain"},
                         {"If-None-Match", "*"},
                         {"X-Amz-Meta-Upload-Id", kId},
                         {"X-Amz-Meta-Expected-Size", "42"}};
  auto kept = validate_required_headers(mixed, kId, "text/plain", 42);
  ASSERT_TRUE(kept);
  // `std::map` sorts by key, so the order written here doesn't matter.
  EXPECT_EQ(*kept, (Headers{{"content-type", "text/plain"},
                            {"if-none-match", "*"},
                            {"x-amz-meta-expected-size", "42"},
                            {"x-amz-meta-upload-id", kId}}));

  struct Case {
    const char* label;
    Headers headers;
    const char* content_type;
    const char* reason;
  };
  // Replaces the value if the exact name is there and adds an entry otherwise. "content-type"
  // therefore joins "Content-Type" as a fifth entry, which is how the repeated name comes about.
  auto with = [&](const std::string& name, const std::string& value) {
    Headers headers = mixed;
    headers[name] = value;
    return headers;
  };
  auto without = [&](const std::string& name) {
    Headers headers = mixed;
    headers.erase(name);
    return headers;
  };
  // An unknown or repeated name is found while the entries are walked, a missing one or a wrong
  // value only afterwards, hence two reasons. In the last case the headers are good and only the
  // expected content type differs, showing that values, unlike names, are compared with their
  // case.
  const Case cases[] = {
      {"fifth entry", with("X-Extra", "1"), "text/plain", "unexpected upload headers"},
      {"same name twice", with("content-type", "text/plain"), "text/plain",
       "unexpected upload headers"},
      {"empty name", with("", "x"), "text/plain", "unexpected upload headers"},
      {"three of four", without("If-None-Match"), "text/plain",
       "missing or invalid upload headers"},
      {"quoted star", with("If-None-Match", "\"*\""), "text/plain",
       "missing or invalid upload headers"},
      {"leading zeros", with("X-Amz-Meta-Expected-Size", "0042"), "text/plain",
       "missing or invalid upload headers"},
      {"other id", with("X-Amz-Meta-Upload-Id", "Ab3_-xYz09Qwertz"), "text/plain",
       "missing or invalid upload headers"},
      {"content type case", mixed, "Text/Plain", "missing or invalid upload headers"},
  };
  for (const auto& test : cases) {
    expect_refused(validate_required_headers(test.headers, kId, test.content_type, 42), test.reason,
                   test.label);
  }
}

}  // namespace
}  // namespace upload::tolvane

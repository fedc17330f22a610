/*
 * Checks the ids, URLs and headers the service hands back against what the client expects. The URL
 * checks parse first and then compare the parsed parts, so differences of spelling that the parser
 * evens out don't matter. On success the caller gets the parsed `Url` or the cleaned header map
 * and should go on with that value, not the raw text. The functions keep no state, but the URL
 * checks take the id as given, so `validate_upload_id` belongs before them.
 */
#include "upload/tolvane_validators.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "upload/tolvane_errors.h"

namespace upload::tolvane {
namespace {

// Written as ASCII ranges because `std::isalnum` depends on the locale and is undefined for
// negative `char` values.
bool is_id_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         c == '-';
}

// `from_chars` stops quietly at the first non-digit, so the text is checked as a whole first. A
// number too large for 64 bits sets `ec` and is refused. Leading zeros pass: "0300" counts as 300.
bool is_plain_decimal(std::string_view text, std::uint64_t min, std::uint64_t max) {
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value >= min && value <= max;
}

tl::expected<Url, error::AppError> parse(std::string_view url) {
  auto parsed = Url::parse(url);
  if (!parsed) return tl::make_unexpected(invalid_response(parsed.error()));
  return std::move(*parsed);
}

}  // namespace

tl::expected<void, error::AppError> validate_upload_id(std::string_view id) {
  if (id.size() != 16 || !std::all_of(id.begin(), id.end(), is_id_char)) {
    return tl::make_unexpected(invalid_response("invalid upload id"));
  }
  return {};
}

tl::expected<Url, error::AppError> validate_share_url(std::string_view url, std::string_view id,
                                                      std::string_view share_host) {
  auto parsed = parse(url);
  if (!parsed) return parsed;
  // An absent user is an empty string, while password, query and fragment are tested for being
  // present at all.
  if (parsed->scheme() != "https" || parsed->host_and_port() != share_host ||
      !parsed->username().empty() || parsed->password() || parsed->query() || parsed->fragment() ||
      parsed->path() != "/d/" + std::string(id)) {
    return tl::make_unexpected(invalid_response("unexpected share URL"));
  }
  return std::move(*parsed);
}

tl::expected<Url, error::AppError> validate_upload_url(std::string_view url, std::string_view id,
                                                       std::string_view storage_host) {
  auto parsed = parse(url);
  if (!parsed) return parsed;
  std::map<std::string, std::string> last;  // the last value of each key decides
  for (auto& [key, value] : parsed->query_pairs()) last[key] = value;
  // Looks up with `find` because `last[key]` would insert a missing key. Below, `has` guards each
  // `last[...]`.
  auto has = [&](const char* key) { return last.find(key) != last.end(); };
  bool query_ok = has("X-Amz-Credential") && !last["X-Amz-Credential"].empty() &&
                  has("X-Amz-Algorithm") && last["X-Amz-Algorithm"] == "AWS4-HMAC-SHA256" &&
                  has("X-Amz-Signature") && last["X-Amz-Signature"].size() == 64 &&
                  has("X-Amz-Expires") && is_plain_decimal(last["X-Amz-Expires"], 1, 300);
  if (parsed->scheme() != "https" || parsed->host_and_port() != storage_host ||
      !parsed->username().empty() || parsed->password() || parsed->fragment() ||
      parsed->path() != "/tolvane-drop-production/uploads/" + std::string(id) || !query_ok) {
    return tl::make_unexpected(invalid_response("unexpected storage URL"));
  }
  return std::move(*parsed);
}

tl::expected<std::map<std::string, std::string>, error::AppError> validate_required_headers(
    const std::map<std::string, std::string>& headers, std::string_view id,
    std::string_view content_type, std::uint64_t size) {
  static constexpr std::array<std::string_view, 4> kAllowed = {
      "content-type", "if-none-match", "x-amz-meta-upload-id", "x-amz-meta-expected-size"};
  std::map<std::string, std::string> kept;
  for (const auto& [name, value] : headers) {
    std::string lowered = name;
    for (char& c : lowered) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
    }
    // The input map is case-sensitive, so "Content-Type" and "content-type" can both be in it.
    // They meet here once lower-cased, and the second `emplace` fails.
    if (std::find(kAllowed.begin(), kAllowed.end(), lowered) == kAllowed.end() ||
        !kept.emplace(lowered, value).second) {
      return tl::make_unexpected(invalid_response("unexpected upload headers"));
    }
  }
  // `kept` holds only allowed names, each once, so a size of 4 means that all are present. The
  // size is compared as text: "0042" is not 42.
  if (kept.size() != 4 || kept["content-type"] != content_type || kept["if-none-match"] != "*" ||
      kept["x-amz-meta-upload-id"] != id ||
      kept["x-amz-meta-expected-size"] != std::to_string(size)) {
    return tl::make_unexpected(invalid_response("missing or invalid upload headers"));
  }
  return kept;
}

}  // namespace upload::tolvane

// Reading the one request a browser sends to the loopback redirect receiver, and the receiver's
// two answers.
//
// The reader takes the request in pieces as they arrive and stops at the end of its head: a
// GET has no body. It refuses what a browser never sends: a head over 8 KiB, a request that
// http-parser rejects, a body. Bytes after the first request are not read. Once it has
// refused, it stays refused.
#pragma once

#include <http_parser.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace discord::auth {

// The values of a redirect's query: percent escapes and "+" decoded, the first of a repeated
// name kept, absent names empty.
struct RedirectQuery {
  std::string error;
  std::string code;
  std::string state;
};

RedirectQuery ParseRedirectQuery(std::string_view query);

class RedirectRequestReader {
 public:
  enum class Progress { kIncomplete, kComplete, kRefused };
  static constexpr size_t kMaximumHeadBytes = 8192;

  RedirectRequestReader();
  RedirectRequestReader(const RedirectRequestReader&) = delete;
  RedirectRequestReader& operator=(const RedirectRequestReader&) = delete;

  Progress Feed(const char* data, size_t length);

  // Valid once complete.
  const std::string& Method() const { return method_; }
  // The target's path and query, split at the first "?".
  std::string Path() const;
  std::string Query() const;

 private:
  static int OnUrl(http_parser* parser, const char* at, size_t length);
  static int OnHeadersComplete(http_parser* parser);
  static int OnMessageComplete(http_parser* parser);

  http_parser parser_{};
  http_parser_settings settings_{};
  Progress progress_ = Progress::kIncomplete;
  size_t received_ = 0;
  std::string method_;
  std::string target_;
};

// "302 Found" to `location`, empty body; the connection closes after it.
std::string RedirectResponse(const std::string& location);
// "404 Not Found" with that text as its body.
std::string NotFoundResponse();

}  // namespace discord::auth

// Reading the one request a browser sends to the loopback sign-in receiver: its method and
// target, and the decoded values of the target's query.
//
// The reader takes the bytes of one connection as they arrive and stops at the end of the request
// head; a body is never read. A head over kMaxHeadBytes, a malformed request or anything after a
// failure leaves it failed for good.
#pragma once

#include <http_parser.h>

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace discord {

struct LoopbackRequest {
  std::string method;
  // As sent: the path and, after "?", the query.
  std::string target;
};

class LoopbackRequestReader {
 public:
  enum class State { NeedMore, Complete, Failed };
  static constexpr size_t kMaxHeadBytes = 16 * 1024;

  LoopbackRequestReader();
  LoopbackRequestReader(const LoopbackRequestReader&) = delete;
  LoopbackRequestReader& operator=(const LoopbackRequestReader&) = delete;

  State Feed(std::string_view bytes);
  State GetState() const { return state_; }
  // Meaningful once Complete.
  const LoopbackRequest& Request() const { return request_; }

 private:
  static int OnUrl(http_parser* parser, const char* at, size_t length);
  static int OnHeadersComplete(http_parser* parser);

  http_parser parser_{};
  http_parser_settings settings_{};
  LoopbackRequest request_;
  size_t consumed_ = 0;
  State state_ = State::NeedMore;
};

// The target without its query.
std::string_view TargetPath(std::string_view target);
// The query's values by name: "+" and percent escapes decoded (a broken escape is kept as it
// is); a name given twice keeps its first value.
std::map<std::string, std::string> ParseQuery(std::string_view target);

}  // namespace discord

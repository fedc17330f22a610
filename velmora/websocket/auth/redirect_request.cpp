/*
 * Reads a redirect request from the socket piece by piece, splits and decodes its query, and
 * builds the two answers. Feed runs http-parser, whose callbacks find the reader through the
 * parser's data pointer and fill the method, target and progress during that call; Feed then
 * settles the progress from the byte count and the parser's error. Path and Query cut the stored
 * target without decoding it, and ParseRedirectQuery decodes names and values after splitting
 * them.
 */
#include "websocket/auth/redirect_request.h"

#include <climits>

namespace discord::auth {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One pass, so "%252B" gives "%2B" and not "+". An escape needs two hex digits after the "%":
// "%2F" gives 2 * 16 + 15 = 47, "/", while "%4" at the end stays as written.
std::string Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

RedirectQuery ParseRedirectQuery(std::string_view query) {
  RedirectQuery values;
  bool seenError = false;
  bool seenCode = false;
  bool seenState = false;
  while (!query.empty()) {
    const size_t end = query.find('&');
    const std::string_view pair = query.substr(0, end);
    // The last pair has no "&"; npos + 1 would wrap to 0 and read the same pair forever.
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    // Split before decoding, so an escaped "=" or "&" stays inside its value: "state=s%3D1" gives
    // "s=1".
    const size_t equals = pair.find('=');
    const std::string name = Decode(pair.substr(0, equals));
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
    // Flags, not emptiness, mark a name as taken: in "error=&error=x" the empty first value stays.
    if (name == "error" && !seenError) {
      values.error = Decode(value);
      seenError = true;
    } else if (name == "code" && !seenCode) {
      values.code = Decode(value);
      seenCode = true;
    } else if (name == "state" && !seenState) {
      values.state = Decode(value);
      seenState = true;
    }
  }
  return values;
}

RedirectRequestReader::RedirectRequestReader() {
  http_parser_init(&parser_, HTTP_REQUEST);
  parser_.data = this;
  http_parser_settings_init(&settings_);
  settings_.on_url = &OnUrl;
  settings_.on_headers_complete = &OnHeadersComplete;
  settings_.on_message_complete = &OnMessageComplete;
}

int RedirectRequestReader::OnUrl(http_parser* parser, const char* at, size_t length) {
  auto* self = static_cast<RedirectRequestReader*>(parser->data);
  if (self->progress_ != Progress::kIncomplete) {
    return -1;  // a second request on the connection: not read
  }
  // http-parser may hand over one target in several calls when it spans pieces, hence the append.
  self->target_.append(at, length);
  return 0;
}

int RedirectRequestReader::OnHeadersComplete(http_parser* parser) {
  auto* self = static_cast<RedirectRequestReader*>(parser->data);
  // http-parser keeps ULLONG_MAX as the length when there is no Content-Length; "Content-Length:
  // 0" passes as well.
  const bool hasBody = (parser->flags & F_CHUNKED) != 0 ||
                       (parser->content_length > 0 && parser->content_length != ULLONG_MAX);
  if (hasBody) {
    self->progress_ = Progress::kRefused;
    return -1;
  }
  self->method_ = http_method_str(static_cast<http_method>(parser->method));
  return 0;
}

int RedirectRequestReader::OnMessageComplete(http_parser* parser) {
  auto* self = static_cast<RedirectRequestReader*>(parser->data);
  self->progress_ = Progress::kComplete;
  // Stops the parser right after the request, so that Feed learns where its head ends.
  http_parser_pause(parser, 1);
  return 0;
}

RedirectRequestReader::Progress RedirectRequestReader::Feed(const char* data, size_t length) {
  if (progress_ != Progress::kIncomplete) {
    return progress_;
  }
  // An empty piece means end of input to http-parser, so in the middle of a head it leads to a
  // refusal.
  const size_t parsed = http_parser_execute(&parser_, &settings_, data, length);
  // A complete request counts up to its end (what follows it is not read); the limit holds
  // whether or not the head ended in this piece.
  received_ += progress_ == Progress::kComplete ? parsed : length;
  // Checked first so that it also overrides a complete request; 8192 bytes pass, 8193 do not.
  if (received_ > kMaximumHeadBytes) {
    progress_ = Progress::kRefused;
  } else if (progress_ != Progress::kComplete &&
             (HTTP_PARSER_ERRNO(&parser_) != HPE_OK || parsed != length)) {
    // A complete request is exempt from this check because the pause itself leaves an error code
    // in the parser.
    progress_ = Progress::kRefused;
  }
  return progress_;
}

std::string RedirectRequestReader::Path() const { return target_.substr(0, target_.find('?')); }

std::string RedirectRequestReader::Query() const {
  const size_t mark = target_.find('?');
  return mark == std::string::npos ? std::string() : target_.substr(mark + 1);
}

std::string RedirectResponse(const std::string& location) {
  return "HTTP/1.1 302 Found\r\nLocation: " + location +
         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// Content-Length must match the body: "404 Not Found" is 13 bytes.
std::string NotFoundResponse() {
  return "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 13\r\n"
         "Connection: close\r\n\r\n404 Not Found";
}

}  // namespace discord::auth

/*
 * Parses a request head with http_parser and takes its target apart. The parser's callbacks gather
 * the target and method and mark the reader complete, while Feed enforces the size limit and turns
 * parser errors into a lasting failure. TargetPath and ParseQuery then work on the raw target.
 */
#include "websocket/loopback_request.h"

#include <optional>

namespace discord {
namespace {

std::optional<int> HexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return std::nullopt;
}

// Turns "a%20b+c" into "a b c": "%20" is 2 * 16 + 0 = 32, a space.
std::string Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out.push_back(' ');
      continue;
    }
    // Both digits must exist, so a trailing "%4" is kept. For a broken escape such as "%zz" only
    // the "%" is copied below and the rest is read as plain text.
    if (c == '%' && i + 2 < text.size()) {
      const std::optional<int> high = HexDigit(text[i + 1]);
      const std::optional<int> low = HexDigit(text[i + 2]);
      if (high && low) {
        out.push_back(static_cast<char>(*high * 16 + *low));
        i += 2;
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace

LoopbackRequestReader::LoopbackRequestReader() {
  http_parser_init(&parser_, HTTP_REQUEST);
  parser_.data = this;
  http_parser_settings_init(&settings_);
  settings_.on_url = &OnUrl;
  settings_.on_headers_complete = &OnHeadersComplete;
}

int LoopbackRequestReader::OnUrl(http_parser* parser, const char* at, size_t length) {
  auto* self = static_cast<LoopbackRequestReader*>(parser->data);
  // Appends because the parser may deliver the target in pieces when the input is split.
  self->request_.target.append(at, length);
  return 0;
}

int LoopbackRequestReader::OnHeadersComplete(http_parser* parser) {
  auto* self = static_cast<LoopbackRequestReader*>(parser->data);
  self->request_.method = http_method_str(static_cast<http_method>(parser->method));
  self->state_ = State::Complete;
  // Stops the parser here: the body, if any, is not wanted.
  http_parser_pause(parser, 1);
  return 0;
}

LoopbackRequestReader::State LoopbackRequestReader::Feed(std::string_view bytes) {
  if (state_ != State::NeedMore || bytes.empty()) {
    return state_;
  }
  // Cannot wrap: while more is needed, consumed_ is below the limit, since reaching it fails the
  // reader.
  const size_t room = kMaxHeadBytes - consumed_;
  const std::string_view taken = bytes.substr(0, room);
  const size_t parsed = http_parser_execute(&parser_, &settings_, taken.data(), taken.size());
  consumed_ += parsed;
  // Must come before the error check, as the pause set on completion also counts as a parser
  // error.
  if (state_ == State::Complete) {
    return state_;
  }
  // Also fails a head that fills all 16384 bytes without ending; one that ends exactly there has
  // already completed above.
  if (HTTP_PARSER_ERRNO(&parser_) != HPE_OK || parsed != taken.size() ||
      taken.size() < bytes.size() || consumed_ >= kMaxHeadBytes) {
    state_ = State::Failed;
  }
  return state_;
}

std::string_view TargetPath(std::string_view target) { return target.substr(0, target.find('?')); }

std::map<std::string, std::string> ParseQuery(std::string_view target) {
  std::map<std::string, std::string> values;
  const size_t mark = target.find('?');
  if (mark == std::string_view::npos) {
    return values;
  }
  std::string_view query = target.substr(mark + 1);
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    const size_t end = query.find('&');
    const std::string_view pair = query.substr(0, end);
    const size_t equals = pair.find('=');
    // The query is split before decoding, so an escaped "&" or "=" stays part of its name or
    // value. Without "=" the whole pair is the name.
    std::string name = Decode(pair.substr(0, equals));
    std::string value =
        equals == std::string_view::npos ? std::string() : Decode(pair.substr(equals + 1));
    if (!name.empty()) {
      // emplace leaves an existing entry alone, which is how the first of two values wins.
      values.emplace(std::move(name), std::move(value));
    }
    if (end == std::string_view::npos) {
      break;
    }
    query = query.substr(end + 1);
  }
  return values;
}

}  // namespace discord

#include "websocket/llhttp_adapter.h"

namespace discord::llhttp {
namespace {

llhttp_t* Owner(http_parser* parser) { return static_cast<llhttp_t*>(parser->data); }

// Maps a callback's answer to http-parser's: 0 to go on, non-zero to stop with an error. A pause
// stops the parser cleanly after the callback.
int Answer(llhttp_t* owner, int answer) {
  if (answer == 0) {
    return 0;
  }
  if (answer == HPE_PAUSED) {
    http_parser_pause(&owner->parser, 1);
    return 0;
  }
  owner->error = HPE_USER;
  return -1;
}

int Fire(llhttp_t* owner, llhttp_cb callback) {
  return callback == nullptr ? 0 : Answer(owner, callback(owner));
}

int FireData(llhttp_t* owner, llhttp_data_cb callback, const char* at, size_t length) {
  return callback == nullptr ? 0 : Answer(owner, callback(owner, at, length));
}

bool Paused(llhttp_t* owner) { return HTTP_PARSER_ERRNO(&owner->parser) == ::HPE_PAUSED; }

// Ends a header value that is still open. A pause or an error here also holds back the callback
// that the caller was about to fire.
int CloseValue(llhttp_t* owner) {
  if (!owner->in_value) {
    return 0;
  }
  owner->in_value = false;
  return Fire(owner, owner->settings->on_header_value_complete);
}

int OnStatus(http_parser* parser, const char*, size_t) {
  Owner(parser)->status_code = static_cast<int>(parser->status_code);
  return 0;
}

int OnHeaderField(http_parser* parser, const char* at, size_t length) {
  llhttp_t* owner = Owner(parser);
  if (const int answer = CloseValue(owner); answer != 0 || Paused(owner)) {
    return answer;
  }
  return FireData(owner, owner->settings->on_header_field, at, length);
}

int OnHeaderValue(http_parser* parser, const char* at, size_t length) {
  llhttp_t* owner = Owner(parser);
  owner->in_value = true;
  return FireData(owner, owner->settings->on_header_value, at, length);
}

int OnHeadersComplete(http_parser* parser) {
  llhttp_t* owner = Owner(parser);
  owner->status_code = static_cast<int>(parser->status_code);
  owner->content_length =
      (parser->flags & F_CONTENTLENGTH) != 0 ? parser->content_length : UINT64_MAX;
  if (const int answer = CloseValue(owner); answer != 0 || Paused(owner)) {
    return answer;
  }
  return Fire(owner, owner->settings->on_headers_complete);
}

int OnBody(http_parser* parser, const char* at, size_t length) {
  llhttp_t* owner = Owner(parser);
  return FireData(owner, owner->settings->on_body, at, length);
}

int OnMessageComplete(http_parser* parser) {
  llhttp_t* owner = Owner(parser);
  // Trailers of a chunked body come through the header callbacks after headers-complete.
  if (const int answer = CloseValue(owner); answer != 0 || Paused(owner)) {
    return answer;
  }
  return Fire(owner, owner->settings->on_message_complete);
}

const http_parser_settings kParserSettings = [] {
  http_parser_settings settings;
  http_parser_settings_init(&settings);
  settings.on_status = &OnStatus;
  settings.on_header_field = &OnHeaderField;
  settings.on_header_value = &OnHeaderValue;
  settings.on_headers_complete = &OnHeadersComplete;
  settings.on_body = &OnBody;
  settings.on_message_complete = &OnMessageComplete;
  return settings;
}();

llhttp_errno_t Run(llhttp_t* parser, const char* data, size_t length) {
  if (parser->error != HPE_OK) {
    return parser->error;
  }
  http_parser_execute(&parser->parser, &kParserSettings, data, length);
  switch (HTTP_PARSER_ERRNO(&parser->parser)) {
    case ::HPE_OK:
      break;
    case ::HPE_PAUSED:
      parser->error = HPE_PAUSED;
      break;
    default:
      // A callback's own error is already recorded; everything else is malformed input.
      if (parser->error == HPE_OK) {
        parser->error = HPE_INVALID;
      }
      break;
  }
  return parser->error;
}

}  // namespace

void llhttp_settings_init(llhttp_settings_t* settings) { *settings = llhttp_settings_t{}; }

void llhttp_init(llhttp_t* parser, llhttp_type_t, const llhttp_settings_t* settings) {
  parser->settings = settings;
  llhttp_reset(parser);
}

void llhttp_reset(llhttp_t* parser) {
  http_parser_init(&parser->parser, HTTP_RESPONSE);
  parser->parser.data = parser;
  parser->status_code = 0;
  parser->content_length = UINT64_MAX;
  parser->error = HPE_OK;
  parser->in_value = false;
}

llhttp_errno_t llhttp_execute(llhttp_t* parser, const char* data, size_t length) {
  if (length == 0) {
    // http-parser reads an empty piece as the end of the stream.
    return parser->error;
  }
  return Run(parser, data, length);
}

llhttp_errno_t llhttp_finish(llhttp_t* parser) {
  if (parser->error != HPE_OK) {
    return parser->error;
  }
  return Run(parser, nullptr, 0);
}

}  // namespace discord::llhttp

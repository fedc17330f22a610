// HTTP/1.1 response parsing with the shape of llhttp, over http-parser 2.9.
//
// The HTTP client is written against llhttp's interface (settings with six callbacks, init,
// reset, execute, finish); this adapter gives it that interface on top of http-parser, which
// is what the platform ships. What the adapter adds:
//   - "header value complete": fired when a field name follows a value, before headers-complete,
//     and before message-complete when trailers of a chunked body end with a value;
//   - a callback answering HPE_PAUSED pauses the parser: execute stops right after that callback
//     and answers HPE_PAUSED, and so does every later execute or finish until a reset;
//   - any other non-zero answer of a callback is an error (HPE_USER); once execute or finish
//     has failed the parser refuses more data with the same error until it is reset.
// Status lines, header names and values and bodies reach the callbacks in pieces as they
// arrive; chunked bodies arrive de-chunked; content encodings are left as they are.
#pragma once

#include <http_parser.h>

#include <cstddef>
#include <cstdint>

namespace discord::llhttp {

enum llhttp_errno_t : int32_t {
  HPE_OK = 0,
  HPE_INTERNAL = 1,
  HPE_INVALID = 2,
  HPE_PAUSED = 21,
  HPE_USER = 24,
};

struct llhttp_t;
using llhttp_data_cb = int (*)(llhttp_t* parser, const char* at, size_t length);
using llhttp_cb = int (*)(llhttp_t* parser);

struct llhttp_settings_t {
  llhttp_data_cb on_header_field = nullptr;
  llhttp_data_cb on_header_value = nullptr;
  llhttp_cb on_header_value_complete = nullptr;
  llhttp_cb on_headers_complete = nullptr;
  llhttp_data_cb on_body = nullptr;
  llhttp_cb on_message_complete = nullptr;
};

enum class llhttp_type_t { HTTP_RESPONSE };

struct llhttp_t {
  void* data = nullptr;  // the owner's, untouched by the parser
  int status_code = 0;   // the status of the response being parsed, once its line is read
  // The announced body length once the headers are complete; UINT64_MAX when there is none.
  uint64_t content_length = UINT64_MAX;

  // Internal state.
  http_parser parser{};
  const llhttp_settings_t* settings = nullptr;
  llhttp_errno_t error = HPE_OK;
  bool in_value = false;
};

void llhttp_settings_init(llhttp_settings_t* settings);
// `settings` is borrowed and must outlive the parser.
void llhttp_init(llhttp_t* parser, llhttp_type_t type, const llhttp_settings_t* settings);
// Ready for a new response; keeps the settings and the user data.
void llhttp_reset(llhttp_t* parser);
llhttp_errno_t llhttp_execute(llhttp_t* parser, const char* data, size_t length);
// Tells the parser that the stream ended: completes a response whose body runs to the end of
// the stream. A response cut short answers HPE_INVALID.
llhttp_errno_t llhttp_finish(llhttp_t* parser);

}  // namespace discord::llhttp

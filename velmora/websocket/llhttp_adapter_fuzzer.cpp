// Bytes from a server, cut in two at a point the first byte picks, then the end of the stream.
// The adapter must never crash, must fire "header value complete" only after a value, and must
// complete at most one response while a completion pauses it.
#include <cstddef>
#include <cstdint>

#include "websocket/llhttp_adapter.h"

namespace {

struct State {
  bool inValue = false;
  int completed = 0;
};

namespace http = discord::llhttp;

State* Of(http::llhttp_t* parser) { return static_cast<State*>(parser->data); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  http::llhttp_settings_t settings;
  http::llhttp_settings_init(&settings);
  settings.on_header_field = [](http::llhttp_t* p, const char*, size_t) {
    Of(p)->inValue = false;
    return 0;
  };
  settings.on_header_value = [](http::llhttp_t* p, const char*, size_t) {
    Of(p)->inValue = true;
    return 0;
  };
  settings.on_header_value_complete = [](http::llhttp_t* p) {
    if (!Of(p)->inValue) __builtin_trap();
    Of(p)->inValue = false;
    return 0;
  };
  settings.on_message_complete = [](http::llhttp_t* p) {
    ++Of(p)->completed;
    return static_cast<int>(http::HPE_PAUSED);
  };
  State state;
  http::llhttp_t parser;
  http::llhttp_init(&parser, http::llhttp_type_t::HTTP_RESPONSE, &settings);
  parser.data = &state;
  const size_t cut = size == 0 ? 0 : data[0] % size;
  const char* bytes = reinterpret_cast<const char*>(data);
  http::llhttp_execute(&parser, bytes, cut);
  http::llhttp_execute(&parser, bytes + cut, size - cut);
  http::llhttp_finish(&parser);
  if (state.completed > 1) __builtin_trap();
  return 0;
}

// What a local process sends to the redirect receiver: the request reader and the query parser
// must finish on any bytes, and a read request must never be longer than the head limit.
#include <cstddef>
#include <cstdint>

#include "websocket/auth/redirect_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using discord::auth::RedirectRequestReader;
  RedirectRequestReader reader;
  const char* text = reinterpret_cast<const char*>(data);
  // Two pieces, split where the first byte says, as a socket may deliver them.
  const size_t split = size > 0 ? data[0] % (size + 1) : 0;
  RedirectRequestReader::Progress progress = reader.Feed(text, split);
  if (progress == RedirectRequestReader::Progress::kIncomplete) {
    progress = reader.Feed(text + split, size - split);
  }
  if (progress == RedirectRequestReader::Progress::kComplete) {
    if (reader.Path().size() + reader.Query().size() > RedirectRequestReader::kMaximumHeadBytes) {
      __builtin_trap();
    }
    (void)discord::auth::ParseRedirectQuery(reader.Query());
  }
  (void)discord::auth::ParseRedirectQuery(std::string_view(text, size));
  return 0;
}

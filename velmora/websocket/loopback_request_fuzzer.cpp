// Feeds arbitrary bytes, split in two, to the loopback request reader and the query decoder.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "websocket/loopback_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const size_t split = size == 0 ? 0 : data[0] % size;
  discord::LoopbackRequestReader reader;
  reader.Feed(bytes.substr(0, split));
  if (reader.Feed(bytes.substr(split)) == discord::LoopbackRequestReader::State::Complete) {
    discord::ParseQuery(reader.Request().target);
  }
  discord::ParseQuery(bytes);
  return 0;
}

// The received side of the desktop app's socket: any byte stream, cut at any point.
#include <cstddef>
#include <cstdint>

#include "websocket/rpc/rpc_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte chooses where the stream is split, so frames also arrive in pieces.
  const size_t split = size > 0 ? data[0] % (size + 1) : 0;
  discord::rpc::FrameReader reader;
  reader.Append(data, split);
  while (reader.Next()) {
  }
  reader.Append(data + split, size - split);
  while (reader.Next()) {
  }
  return 0;
}

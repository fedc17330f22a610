// Frames of the local RPC link to the Discord desktop app, in both directions:
//
//   offset 0  opcode, unsigned 32-bit little-endian
//   offset 4  payload length in bytes, unsigned 32-bit little-endian
//   offset 8  payload: UTF-8 JSON text
#pragma once

#include <json/json.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace discord::rpc {

enum class Opcode : uint32_t {
  Handshake = 0,  // out only, once after each connect
  Frame = 1,      // one RPC message
  Close = 2,      // in only: the app ends the link
};

inline constexpr size_t kFrameHeaderSize = 8;

using FrameHeader = std::array<uint8_t, kFrameHeaderSize>;

FrameHeader EncodeFrameHeader(uint32_t opcode, uint32_t length);

// One frame cut from the received stream.
struct DecodedFrame {
  uint32_t opcode = 0;
  // False when the payload is not JSON; `value` is then null.
  bool parsed = false;
  Json::Value value;
};

// Cuts a received byte stream back into frames. Bytes are appended as they arrive; Next gives
// each complete frame once, in order, and keeps an incomplete one until the rest has arrived.
// A payload that is not JSON (or nests deeper than the reader allows) still consumes its frame,
// so one bad frame never shifts the boundaries of the next. No bound applies to a frame's
// announced length: its bytes are held until they have all arrived.
class FrameReader {
 public:
  FrameReader();
  ~FrameReader();
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;

  void Append(const uint8_t* data, size_t size);
  std::optional<DecodedFrame> Next();
  // Forgets every byte not yet decoded.
  void Clear();
  size_t Buffered() const { return buffer_.size() - offset_; }

 private:
  std::unique_ptr<Json::CharReader> reader_;
  std::vector<uint8_t> buffer_;
  size_t offset_ = 0;  // bytes at the front already decoded
};

}  // namespace discord::rpc

namespace discord::rpc {

// Decimal text of an id or nonce as the link carries them (never through the locale).
std::string DecimalText(uint64_t value);

}  // namespace discord::rpc

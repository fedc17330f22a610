/*
 * Builds the eight-byte header of outgoing frames and cuts received bytes back into frames. Append
 * adds bytes to one buffer, and Next moves an offset through it by one frame per call, so a caller
 * repeats Next after each Append until it returns nothing.
 */
#include "websocket/rpc/rpc_frame.h"

#include <charconv>
#include <string_view>

#include "websocket/json_utils.h"

namespace discord::rpc {
namespace {

uint32_t ReadLittleEndian32(const uint8_t* bytes) {
  // Each byte is widened before its shift, so a top byte of 0x80 or more never reaches the sign
  // bit of an int.
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void WriteLittleEndian32(uint32_t value, uint8_t* bytes) {
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

}  // namespace

FrameHeader EncodeFrameHeader(uint32_t opcode, uint32_t length) {
  FrameHeader header{};
  WriteLittleEndian32(opcode, header.data());
  WriteLittleEndian32(length, header.data() + 4);
  return header;
}

FrameReader::FrameReader() {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  reader_.reset(builder.newCharReader());
}

FrameReader::~FrameReader() = default;

void FrameReader::Append(const uint8_t* data, size_t size) {
  if (size == 0) {
    return;
  }
  // Drop what was decoded before growing, so a long-lived link does not keep old frames.
  if (offset_ > 0) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(offset_));
    offset_ = 0;
  }
  buffer_.insert(buffer_.end(), data, data + size);
}

std::optional<DecodedFrame> FrameReader::Next() {
  if (Buffered() < kFrameHeaderSize) {
    return std::nullopt;
  }
  const uint8_t* header = buffer_.data() + offset_;
  const uint64_t length = ReadLittleEndian32(header + 4);
  // The check above keeps this subtraction from wrapping. With 20 bytes buffered and a length of
  // 13, 12 < 13 and the frame waits.
  if (Buffered() - kFrameHeaderSize < length) {
    return std::nullopt;
  }
  DecodedFrame frame;
  frame.opcode = ReadLittleEndian32(header);
  const char* payload = reinterpret_cast<const char*>(header + kFrameHeaderSize);
  // The view points into buffer_, so parsing has to finish before the clear below.
  frame.parsed = ParseOutsideJson(*reader_, std::string_view(payload, length), frame.value);
  if (!frame.parsed) {
    frame.value = Json::Value();
  }
  offset_ += kFrameHeaderSize + length;
  if (offset_ == buffer_.size()) {
    buffer_.clear();
    offset_ = 0;
  }
  return frame;
}

void FrameReader::Clear() {
  buffer_.clear();
  offset_ = 0;
}

}  // namespace discord::rpc

namespace discord::rpc {

std::string DecimalText(uint64_t value) {
  // The largest 64-bit value has 20 digits, so the conversion cannot run out of room.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
  return std::string(digits, end);
}

}  // namespace discord::rpc

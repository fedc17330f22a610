/*
 * Moves bytes through a circular array, by copying or by lending out contiguous regions. Only the
 * write position and count are stored; reads derive their start from both, so removing bytes
 * lowers the count alone.
 */
#include "websocket/byte_ring.h"

#include <algorithm>
#include <cstring>

namespace discord {

size_t ByteRing::Append(const uint8_t* bytes, size_t count) {
  const size_t taken = std::min(kCapacity - size_, count);
  size_t done = 0;
  while (done < taken) {
    // Two passes at most: 200 bytes accepted with `write_` at 4000 go as 96, then 104 from index
    // 0.
    const size_t piece = std::min(taken - done, kCapacity - write_);
    std::memcpy(bytes_.data() + write_, bytes + done, piece);
    write_ = (write_ + piece) % kCapacity;
    done += piece;
  }
  size_ += taken;
  return taken;
}

size_t ByteRing::Take(uint8_t* out, size_t count) {
  const size_t taken = std::min(size_, count);
  size_t start = Start();
  size_t done = 0;
  while (done < taken) {
    const size_t piece = std::min(taken - done, kCapacity - start);
    std::memcpy(out + done, bytes_.data() + start, piece);
    start = (start + piece) % kCapacity;
    done += piece;
  }
  size_ -= taken;
  return taken;
}

uint8_t* ByteRing::FreeRegion(size_t* length) {
  *length = std::min(kCapacity - write_, kCapacity - size_);
  return bytes_.data() + write_;
}

void ByteRing::Commit(size_t count) {
  size_t room = 0;
  FreeRegion(&room);
  // Keeps `size_` within capacity if the caller reports more than the region held.
  count = std::min(count, room);
  write_ = (write_ + count) % kCapacity;
  size_ += count;
}

const uint8_t* ByteRing::UnsentRegion(size_t* length) const {
  // With `write_` 1 and `size_` 1097, start is 3000 and length 1096; the last byte needs a second
  // call after Consume.
  const size_t start = Start();
  *length = std::min(size_, kCapacity - start);
  return bytes_.data() + start;
}

void ByteRing::Consume(size_t count) { size_ -= std::min(count, size_); }

}  // namespace discord

// A fixed 4,096-byte circular byte buffer between a socket and the code above it.
//
// Every HTTP request and every WebSocket connection passes its socket bytes through two of
// them, one per direction. The stored bytes are the `Size()` bytes that end at the write
// position, oldest first. A full ring takes nothing more; its owner stops reading the socket
// until bytes have been taken out, which is the whole of the back-pressure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace discord {

class ByteRing {
 public:
  static constexpr size_t kCapacity = 4096;

  // Copies min(free space, count) bytes in and answers how many it took (0 when full).
  size_t Append(const uint8_t* bytes, size_t count);
  // Copies up to `count` of the oldest bytes out and answers how many.
  size_t Take(uint8_t* out, size_t count);

  // Contiguous room at the write position for a socket read: min(capacity - write position,
  // free space) bytes. Commit(k) records a read of k bytes into it.
  uint8_t* FreeRegion(size_t* length);
  void Commit(size_t count);

  // The oldest bytes, as far as they lie in one piece; Consume(k) drops k of them.
  const uint8_t* UnsentRegion(size_t* length) const;
  void Consume(size_t count);

  void Clear() {
    write_ = 0;
    size_ = 0;
  }
  size_t Size() const { return size_; }
  bool Full() const { return size_ == kCapacity; }
  bool Empty() const { return size_ == 0; }

 private:
  size_t Start() const { return (write_ + kCapacity - size_) % kCapacity; }

  std::array<uint8_t, kCapacity> bytes_{};
  size_t write_ = 0;
  size_t size_ = 0;
};

}  // namespace discord

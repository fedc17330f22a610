// Receive blocks for stream reads, from one process-wide pool.
//
// Every block is 32,768 bytes. The pool hands out the most recently returned block, or a new
// one when none is free; blocks go back when their ReceiveBuffer goes and are never given back
// to the system, so a steady stream allocates nothing per read. The pool's mutex is held only
// for a push or a pop; any thread may return a block.
#pragma once

#include <uv.h>

#include <cstddef>
#include <cstdint>

namespace discord::uv {

inline constexpr size_t kReceiveBlockSize = 32768;

// libuv's allocation callback for stream reads; the suggested size is ignored.
void AllocReceiveBuffer(uv_handle_t* handle, size_t suggestedSize, uv_buf_t* buffer);

// Number of free blocks in the pool (for tests and diagnostics).
size_t ReceiveBlocksFree();

// The block a read callback was handed, owned until this goes.
class ReceiveBuffer {
 public:
  ReceiveBuffer() = default;
  // `readCount` is libuv's nread: the size when positive, else 0. A buffer with no block (libuv
  // had nothing to read into) leaves the pool untouched.
  ReceiveBuffer(const uv_buf_t* buffer, ssize_t readCount);
  ~ReceiveBuffer();
  ReceiveBuffer(ReceiveBuffer&& other) noexcept;
  ReceiveBuffer& operator=(ReceiveBuffer&& other) noexcept;
  ReceiveBuffer(const ReceiveBuffer&) = delete;
  ReceiveBuffer& operator=(const ReceiveBuffer&) = delete;

  const uint8_t* Data() const { return data_; }
  int64_t Size() const { return size_; }
  size_t Capacity() const { return capacity_; }

 private:
  void Release();

  uint8_t* data_ = nullptr;
  int64_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace discord::uv

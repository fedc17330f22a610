/*
 * Lends receive blocks from a locked free list and takes them back. The allocation callback pops
 * or allocates a block, a ReceiveBuffer built from the same uv_buf_t takes it over, and its
 * destructor pushes it back. Moves empty the source, so each block has one owner to return it.
 */
#include "common/uv/receive_buffer.h"

#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "common/checks.h"

namespace discord::uv {
namespace {

struct ReceiveBlockPool {
  std::mutex mutex;
  std::vector<char*> free;  // guarded by mutex
};

// Never destroyed: blocks may come back from threads that outlive static destruction.
ReceiveBlockPool& Pool() {
  static ReceiveBlockPool& pool = *new ReceiveBlockPool;
  return pool;
}

[[maybe_unused]] const ReceiveBlockPool& kPoolAtLoad = Pool();

}  // namespace

void AllocReceiveBuffer(uv_handle_t* /*handle*/, size_t /*suggestedSize*/, uv_buf_t* buffer) {
  char* block = nullptr;
  {
    ReceiveBlockPool& pool = Pool();
    std::lock_guard lock(pool.mutex);
    if (!pool.free.empty()) {
      block = pool.free.back();
      pool.free.pop_back();
    }
  }
  // Allocation happens after the lock is released, so a slow malloc does not hold up threads
  // returning blocks.
  if (block == nullptr) {
    block = static_cast<char*>(std::malloc(kReceiveBlockSize));
    DISCORD_CHECK(block != nullptr);
  }
  *buffer = uv_buf_init(block, kReceiveBlockSize);
}

size_t ReceiveBlocksFree() {
  ReceiveBlockPool& pool = Pool();
  std::lock_guard lock(pool.mutex);
  return pool.free.size();
}

// A negative readCount (an error or UV_EOF) gives size 0, but the block is still taken over and so
// still returned.
ReceiveBuffer::ReceiveBuffer(const uv_buf_t* buffer, ssize_t readCount)
    : data_(reinterpret_cast<uint8_t*>(buffer->base)),
      size_(readCount > 0 ? readCount : 0),
      capacity_(buffer->base != nullptr ? buffer->len : 0) {}

ReceiveBuffer::~ReceiveBuffer() { Release(); }

ReceiveBuffer::ReceiveBuffer(ReceiveBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

ReceiveBuffer& ReceiveBuffer::operator=(ReceiveBuffer&& other) noexcept {
  // Without this test, a self-move would return the block and lose its contents.
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

void ReceiveBuffer::Release() {
  if (data_ == nullptr) {
    return;
  }
  ReceiveBlockPool& pool = Pool();
  std::lock_guard lock(pool.mutex);
  // Clearing data_ with the push makes a later Release() return early, so no block enters the pool
  // twice.
  pool.free.push_back(reinterpret_cast<char*>(std::exchange(data_, nullptr)));
  size_ = 0;
  capacity_ = 0;
}

}  // namespace discord::uv

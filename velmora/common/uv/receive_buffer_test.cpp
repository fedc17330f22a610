/*
 * Exercises the block pool through real libuv reads on a socket pair, then through direct calls
 * with a failed read, a move and an empty buffer. The pool is shared by the whole process, so the
 * tests compare counts or use lower bounds instead of expecting an exact total.
 */
#include "common/uv/receive_buffer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <utility>

#include "common/uv/uv_handle.h"

namespace discord::uv {
namespace {

// Reads from one end of a socket pair, keeping nothing: each block goes back at once.
struct Reader {
  static void OnRead(uv_stream_t* stream, ssize_t readCount, const uv_buf_t* buffer) {
    auto* self = static_cast<Reader*>(stream->data);
    // Built before the size is tested, so a read that brought no data also returns its block.
    ReceiveBuffer received(buffer, readCount);
    if (received.Size() > 0) {
      self->blocks.insert(received.Data());
      self->bytes += received.Size();
      EXPECT_EQ(received.Capacity(), kReceiveBlockSize);
    }
  }
  std::set<const uint8_t*> blocks;
  int64_t bytes = 0;
};

TEST(ReceiveBufferTest, ReadsInTurnReuseOneBlockFromThePool) {
  uv_loop_t loop;
  ASSERT_EQ(uv_loop_init(&loop), 0);
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  Reader reader;
  {
    UvPipe pipe(&loop, &reader, false);
    ASSERT_EQ(uv_pipe_open(pipe.Get(), fds[0]), 0);
    ASSERT_EQ(uv_read_start(reinterpret_cast<uv_stream_t*>(pipe.Get()), &AllocReceiveBuffer,
                            &Reader::OnRead),
              0);
    for (int i = 0; i < 10; ++i) {
      ASSERT_EQ(write(fds[1], "0123456789", 10), 10);
      // A stream may split the ten bytes over several reads, so the loop waits for the byte total,
      // not for one callback.
      while (reader.bytes < 10 * (i + 1)) {
        uv_run(&loop, UV_RUN_ONCE);
      }
    }
  }
  close(fds[1]);
  // uv_loop_close reports UV_EBUSY while a handle is still open or closing, so pending closes must
  // finish first.
  uv_run(&loop, UV_RUN_DEFAULT);
  EXPECT_EQ(uv_loop_close(&loop), 0);

  EXPECT_EQ(reader.blocks.size(), 1u);
  EXPECT_GE(ReceiveBlocksFree(), 1u);
}

TEST(ReceiveBufferTest, AFailedReadStillReturnsItsBlockAndMovesLeaveNothingBehind) {
  uv_buf_t buffer;
  AllocReceiveBuffer(nullptr, 1, &buffer);
  // Counted after the block was taken, so its return shows as exactly one more.
  const size_t freeBefore = ReceiveBlocksFree();
  {
    ReceiveBuffer failed(&buffer, UV_EOF);
    EXPECT_EQ(failed.Size(), 0);
    EXPECT_EQ(failed.Capacity(), kReceiveBlockSize);

    ReceiveBuffer moved(std::move(failed));
    // Looking into the moved-from object is intended: its null pointer is what leaves `moved` as
    // the only one to return the block.
    EXPECT_EQ(failed.Data(), nullptr);
    EXPECT_EQ(failed.Capacity(), 0u);
    EXPECT_EQ(moved.Data(), reinterpret_cast<uint8_t*>(buffer.base));
  }
  EXPECT_EQ(ReceiveBlocksFree(), freeBefore + 1);

  // A read that got no block leaves the pool alone.
  const uv_buf_t empty = uv_buf_init(nullptr, 0);
  { ReceiveBuffer none(&empty, 0); }
  EXPECT_EQ(ReceiveBlocksFree(), freeBefore + 1);
}

}  // namespace
}  // namespace discord::uv

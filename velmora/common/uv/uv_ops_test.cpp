/*
 * Exercises the libuv request wrappers against a real loop that each test gets fresh from the
 * fixture. The helper owners record what their completions deliver, and a test starts a request,
 * turns the loop by hand and then checks that record. Callbacks therefore run on the test's own
 * thread, inside a start call or a loop pass. Wrappers must be gone before the fixture's teardown,
 * which drains the loop and demands that it closes.
 */
#include "common/uv/uv_ops.h"

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <memory>
#include <vector>

#include "common/uv/uv_handle.h"

namespace discord::uv {
namespace {

class UvOpsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(uv_loop_init(&loop_), 0); }
  void TearDown() override {
    // Closing a handle only finishes in a later loop pass, and uv_loop_close answers UV_EBUSY
    // while one remains, so the loop is drained first. The cap keeps a leaked active handle from
    // hanging the run.
    for (int i = 0; i < 1000 && uv_run(&loop_, UV_RUN_NOWAIT) != 0; ++i) {
    }
    EXPECT_EQ(uv_loop_close(&loop_), 0) << "a handle or request was left behind";
  }
  // Runs the loop until `done` or a bounded number of passes.
  template <typename Done>
  void RunUntil(Done done) {
    // Running out of passes is not reported here, so callers must assert the outcome afterwards.
    // The bound counts passes, not time: UV_RUN_ONCE may block while it waits for an event.
    for (int i = 0; i < 2000 && !done(); ++i) {
      uv_run(&loop_, UV_RUN_ONCE);
    }
  }

  uv_loop_t loop_;
};

struct Connector {
  explicit Connector(uv_loop_t* loop) : tcp(loop, this), connect(this, &Connector::OnConnect) {}
  void OnConnect(int status) {
    statuses.push_back(status);
    pendingDuringCallback = connect.IsPending();
  }
  UvTcp tcp;
  UvRequest<Connector, uv_connect_t> connect;
  std::vector<int> statuses;
  // Starts true so that a false value proves the callback ran and saw the request as no longer
  // pending.
  bool pendingDuringCallback = true;
};

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  uv_ip4_addr("127.0.0.1", port, &address);
  return address;
}

TEST_F(UvOpsTest, AConnectThatFailsAtOnceCompletesBeforeStartReturns) {
  Connector connector(&loop_);
  sockaddr bad{};
  // libuv accepts only IPv4 and IPv6 here and refuses other families inside the call. The loop is
  // never run before the checks, so the one recorded status must have come from Connect itself.
  bad.sa_family = AF_UNIX + 100;  // no such family
  connector.connect.Connect(connector.tcp.Get(), &bad);

  ASSERT_EQ(connector.statuses.size(), 1u);
  EXPECT_LT(connector.statuses[0], 0);
  EXPECT_FALSE(connector.pendingDuringCallback);
  EXPECT_FALSE(connector.connect.IsPending());
}

TEST_F(UvOpsTest, ACompletedRequestCanBeStartedAgain) {
  // A listener on an ephemeral loopback port.
  uv_tcp_t server;
  ASSERT_EQ(uv_tcp_init(&loop_, &server), 0);
  sockaddr_in any = Loopback(0);
  ASSERT_EQ(uv_tcp_bind(&server, reinterpret_cast<const sockaddr*>(&any), 0), 0);
  // Connections are never accepted: the kernel completes the handshake from the backlog, which is
  // enough for a client to see status 0.
  ASSERT_EQ(uv_listen(reinterpret_cast<uv_stream_t*>(&server), 4, [](uv_stream_t*, int) {}), 0);
  sockaddr_storage bound{};
  int length = sizeof(bound);
  uv_tcp_getsockname(&server, reinterpret_cast<sockaddr*>(&bound), &length);
  // The kernel chose the port, and sin_port holds it in network byte order. Loopback expects host
  // order, hence ntohs.
  const sockaddr_in target = Loopback(ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port));

  Connector connector(&loop_);
  connector.connect.Connect(connector.tcp.Get(), reinterpret_cast<const sockaddr*>(&target));
  EXPECT_TRUE(connector.connect.IsPending());
  RunUntil([&] { return !connector.statuses.empty(); });
  ASSERT_EQ(connector.statuses, std::vector<int>{0});

  // The same wrapper again, for a second connection on a handle of its own.
  UvTcp second(&loop_, &connector);
  connector.connect.Connect(second.Get(), reinterpret_cast<const sockaddr*>(&target));
  EXPECT_TRUE(connector.connect.IsPending());
  RunUntil([&] { return connector.statuses.size() == 2; });
  EXPECT_EQ(connector.statuses, (std::vector<int>{0, 0}));

  uv_close(reinterpret_cast<uv_handle_t*>(&server), nullptr);
  uv_run(&loop_, UV_RUN_NOWAIT);  // the server lives on this stack: finish closing it here
}

struct Resolver {
  explicit Resolver(bool* called) : called(called), lookup(this, &Resolver::OnResolved) {}
  void OnResolved(int, addrinfo*) { *called = true; }
  // Points at a flag outside the resolver, so a late call could still be noticed after the
  // resolver is destroyed.
  bool* called;
  UvGetAddrInfo<Resolver> lookup;
};

TEST_F(UvOpsTest, DroppingTheOwnerWhileAResolutionIsPendingCallsNobody) {
  bool called = false;
  auto resolver = std::make_unique<Resolver>(&called);
  resolver->lookup.Start(&loop_, "localhost", "80");
  ASSERT_TRUE(resolver->lookup.IsPending());
  resolver.reset();

  // The resolution finishes on the worker pool; the orphaned request and its address list are
  // freed without a call (ASan reports a leak or a use after free otherwise).
  RunUntil([&] { return uv_loop_alive(&loop_) == 0; });
  EXPECT_FALSE(called);
}

TEST_F(UvOpsTest, AResolutionReportsItsAddresses) {
  struct Owner {
    void OnResolved(int status, addrinfo* addresses) {
      resolvedStatus = status;
      sawAddress = addresses != nullptr;
    }
    // 1 is neither success (0) nor a libuv error (negative), so it cannot be mistaken for a
    // delivered status.
    int resolvedStatus = 1;
    bool sawAddress = false;
  } owner;
  UvGetAddrInfo<Owner> lookup(&owner, &Owner::OnResolved);
  lookup.Start(&loop_, "127.0.0.1", "443");
  RunUntil([&] { return !lookup.IsPending(); });
  EXPECT_EQ(owner.resolvedStatus, 0);
  EXPECT_TRUE(owner.sawAddress);
}

// No loop pass separates the two calls, so the first request is still pending when the second one
// starts.
void StartTwice(uv_loop_t* loop) {
  Connector connector(loop);
  const sockaddr_in target = Loopback(9);
  connector.connect.Connect(connector.tcp.Get(), reinterpret_cast<const sockaddr*>(&target));
  connector.connect.Connect(connector.tcp.Get(), reinterpret_cast<const sockaddr*>(&target));
}

void WithoutCompletion() { UvRequest<Connector, uv_connect_t> request(nullptr, nullptr); }

using UvOpsDeathTest = UvOpsTest;

TEST_F(UvOpsDeathTest, StartingAPendingRequestOrAMissingCompletionIsFatal) {
  // The threadsafe style runs the test binary anew for each death check instead of continuing in a
  // bare fork, which matters once libuv's worker threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(StartTwice(&loop_), "# Check failed: !isPending_");
  EXPECT_DEATH(WithoutCompletion(), "# Check failed: callback_ != nullptr");
}

}  // namespace
}  // namespace discord::uv

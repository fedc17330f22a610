/*
 * Drives real client connections against scripted servers and checks what the connection's
 * listeners hear: the order of events, the payloads and the close codes. A connection is created,
 * wired, started, closed and dropped on the harness's loop thread, while the test thread waits on
 * a promise or polls. The two sides meet in one recorder that belongs to the fixture, so a test
 * that opens several connections has to put it back in order before each one. The usual course is
 * to open, wait for the close, compare the recorded events, look at the state on the loop thread
 * and then drop the connection there.
 */
#include "websocket/websocket_client_websocketpp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "velmora_fakes/client_harness.h"
#include "velmora_fakes/scripted_server.h"
#include "velmora_fakes/websocket_frames.h"

namespace discord {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using velmora_fakes::ClientHarness;
using velmora_fakes::Peer;
using velmora_fakes::ScriptedServer;

// What a connection reported, in order, with the messages it received.
struct Recorder {
  // Listeners write on the loop thread while the test thread reads. The mutex is not recursive, so
  // add() and snapshot() must not be called with it held.
  std::mutex mutex;
  std::vector<std::string> events;
  std::vector<std::string> texts;
  std::vector<std::string> binaries;
  // Set by the close listener. A promise can be set once and hand out its future once, so each
  // further connection in a test needs a fresh one, even where nobody waits for it: setting the
  // old one again would throw.
  std::promise<void> closed;

  void add(const std::string& event) {
    std::lock_guard lock(mutex);
    events.push_back(event);
  }
  // Returns a copy, so a matcher can walk the list while the loop thread goes on adding to it.
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex);
    return events;
  }
};

// Holds the client and the recorder for one test. The listeners wired by Open capture the
// fixture's address, so a connection has to be dropped before the fixture ends.
class WebSocketClientTest : public ::testing::Test {
 protected:
  // Connects to `url` with every event recorded; `onOpen` runs on the loop after "open",
  // `onMessage` after each "message".
  std::shared_ptr<WebSocketConnection> Open(
      const std::string& url, std::function<void(WebSocketConnection&)> onOpen = nullptr,
      std::function<void(WebSocketConnection&)> onMessage = nullptr) {
    std::shared_ptr<WebSocketConnection> connection;
    // Wiring and starting share one task on the loop thread, so no event can arrive before its
    // listener is in place.
    harness_.run([&] {
      connection = harness_.client()->CreateConnectionImpl(url, false);
      // The listeners are stored in the connection itself. Capturing the shared pointer would make
      // the connection own itself, and Drop would no longer destroy it.
      WebSocketConnection* raw = connection.get();
      connection->onMessage.Connect([this, raw, onMessage](const std::string& text) {
        // The event becomes visible before its text is stored, so WaitForEvents may return a
        // moment too early for `texts`. The tests read the texts and binaries after the close
        // event instead.
        recorder_.add("message");
        {
          std::lock_guard lock(recorder_.mutex);
          recorder_.texts.push_back(text);
        }
        if (onMessage) onMessage(*raw);
      });
      connection->onBinaryMessage.Connect([this](OwnedData& data) {
        recorder_.add("binary");
        std::lock_guard lock(recorder_.mutex);
        recorder_.binaries.emplace_back(reinterpret_cast<const char*>(data.data.get()), data.size);
      });
      connection->onOpen.Connect([this, raw, onOpen] {
        recorder_.add("open");
        if (onOpen) onOpen(*raw);
      });
      connection->onFail.Connect([this] { recorder_.add("fail"); });
      connection->onClose.Connect([this] {
        // Recorded before the promise is set, so a test woken by WaitClosed finds "close" in its
        // snapshot.
        recorder_.add("close");
        recorder_.closed.set_value();
      });
      harness_.client()->ConnectImpl(connection);
    });
    return connection;
  }

  // Returns false when the limit passes first. It takes the promise's future, so it can be called
  // once for each promise.
  bool WaitClosed(std::chrono::milliseconds limit = 60s) {
    std::future<void> closed = recorder_.closed.get_future();
    return velmora_fakes::arrives(closed, limit);
  }

  // Waits until the listeners have heard `count` events.
  bool WaitForEvents(size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // Counts events of every kind together: with "open" and "message" recorded, a count of 3 still
    // waits.
    while (recorder_.snapshot().size() < count) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  // Drops the connection on the loop thread, where it lives.
  void Drop(std::shared_ptr<WebSocketConnection>& connection) {
    // The reference empties the caller's own pointer. When that is the last one, the destructor
    // runs here on the loop thread.
    harness_.run([&] { connection.reset(); });
  }

  // Declared before the harness, so it is in place before the client is built and goes after the
  // client has gone.
  test_support::ScopedTrust trust_;
  ClientHarness harness_;
  Recorder recorder_;
};

// Both payloads exceed 65535 bytes, the most a 16-bit frame length can express, so they also need
// the 64-bit length form. The server echoes them, which tests the sending and the receiving path
// in one pass.
TEST_F(WebSocketClientTest, MessagesLargerThanTheRingsCrossWsAndWss) {
  const std::string text(100000, 't');
  std::string binary(70000, '\0');
  // As 7 is odd, the pattern runs through all 256 byte values before it repeats: i = 36 gives 252,
  // i = 37 gives 259, stored as 3. Zero bytes and bytes that are not valid UTF-8 therefore cross
  // as well.
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7);
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "wss" : "ws");
    // The recorder outlives the pass. The previous connection was dropped at the end of its pass,
    // so nothing else is writing here.
    recorder_.events.clear();
    recorder_.texts.clear();
    recorder_.binaries.clear();
    recorder_.closed = std::promise<void>();
    std::unique_ptr<ScriptedServer> server =
        tls ? std::make_unique<ScriptedServer>(&velmora_fakes::echo_websocket,
                                               test_support::TestPki::get().localhost())
            : std::make_unique<ScriptedServer>(&velmora_fakes::echo_websocket);
    std::shared_ptr<WebSocketConnection> connection =
        Open(server->base_url(true) + "/gateway", [&](WebSocketConnection& open) {
          // An error code converts to false when it holds no error, so this expects the send to
          // succeed.
          EXPECT_FALSE(open.Send(text));
          EXPECT_FALSE(open.SendBinary(
              OwnedData(reinterpret_cast<const uint8_t*>(binary.data()), binary.size())));
        });
    // Open, text and binary have to be in before the close is asked for, or the closing could
    // overtake the echoes.
    EXPECT_TRUE(WaitForEvents(3));
    harness_.run([&] { connection->Close("done"); });
    ASSERT_TRUE(WaitClosed());
    EXPECT_THAT(recorder_.snapshot(), ElementsAre("open", "message", "binary", "close"));
    ASSERT_EQ(recorder_.texts.size(), 1u);
    // A plain comparison: a mismatch then does not print 100000 characters.
    EXPECT_TRUE(recorder_.texts[0] == text);
    ASSERT_EQ(recorder_.binaries.size(), 1u);
    EXPECT_TRUE(recorder_.binaries[0] == binary);
    harness_.run([&] {
      EXPECT_EQ(connection->State(), WebSocketState::Closed);
      // The close above gave no code, so it went out as 1000; this is the code of the frame the
      // server answered with.
      EXPECT_EQ(connection->RemoteCloseCode(), 1000);
    });
    Drop(connection);
  }
}

// The server starts the closing here, so this also covers a close that comes from the peer: its
// code 1001 must reach RemoteCloseCode without the client having called Close.
TEST_F(WebSocketClientTest, HandshakeCarriesTheLibraryUserAgent) {
  std::promise<std::string> agent;
  ScriptedServer server([&](Peer& peer) {
    velmora_fakes::ReceivedRequest request;
    velmora_fakes::accept_websocket(peer, &request);
    agent.set_value(request.header("User-Agent"));
    velmora_fakes::write_close(peer, 1001, "going away");
    velmora_fakes::read_frame(peer);  // the client's answer
    peer.close();
  });
  std::shared_ptr<WebSocketConnection> connection = Open(server.base_url(true) + "/");
  ASSERT_TRUE(WaitClosed());
  std::future<std::string> sent = agent.get_future();
  ASSERT_TRUE(velmora_fakes::arrives(sent));
  // Spelled out instead of using kUserAgent, so a change to that constant shows up here.
  EXPECT_EQ(sent.get(), "WebSocket++/0.8.3-dev");
  EXPECT_THAT(recorder_.snapshot(), ElementsAre("open", "close"));
  harness_.run([&] { EXPECT_EQ(connection->RemoteCloseCode(), 1001); });
  Drop(connection);
}

// A control frame carries at most 125 bytes of payload, and the close code takes two of them,
// which leaves 123 for the reason.
TEST_F(WebSocketClientTest, CloseSendsItsCodeAndAReasonOfAtMost123Bytes) {
  struct Case {
    std::optional<uint16_t> code;
    std::string reason;
    uint16_t sentCode;
    std::string sentReason;
  };
  const std::string longReason(200, 'r');
  // The 200-byte reason must arrive as its first 123 bytes. The last case passes the length 8 (3 +
  // 1 + 4) so that the zero byte becomes part of the string; without it the constructor would stop
  // there and the cut would go untested.
  const std::vector<Case> cases = {
      {std::nullopt, "bye", 1000, "bye"},
      {4000, longReason, 4000, longReason.substr(0, 123)},
      {1001, std::string("cut\0here", 8), 1001, "cut"},
  };
  for (const Case& c : cases) {
    recorder_.closed = std::promise<void>();
    // Declared before the server whose script sets it, so it outlives the server at the end of the
    // pass.
    std::promise<velmora_fakes::Frame> received;
    ScriptedServer server([&](Peer& peer) {
      velmora_fakes::accept_websocket(peer);
      if (std::optional<velmora_fakes::Frame> frame = velmora_fakes::read_frame(peer)) {
        // Answering with the client's own code completes the closing handshake, which lets the
        // client report its close.
        velmora_fakes::write_close(peer, frame->close_code());
        received.set_value(*frame);
      }
      peer.close();
    });
    // The close is asked for inside the open listener, so the close frame is the first frame the
    // server reads.
    std::shared_ptr<WebSocketConnection> connection =
        Open(server.base_url(true) + "/",
             [&](WebSocketConnection& open) { open.Close(c.reason, c.code); });
    ASSERT_TRUE(WaitClosed());
    std::future<velmora_fakes::Frame> frame = received.get_future();
    ASSERT_TRUE(velmora_fakes::arrives(frame));
    const velmora_fakes::Frame close = frame.get();
    EXPECT_EQ(close.opcode, 8);
    EXPECT_EQ(close.close_code(), c.sentCode);
    EXPECT_EQ(close.close_reason(), c.sentReason);
    Drop(connection);
  }
}

// Three ways not to open: a port where no listener is expected, a server that answers the upgrade
// with 403, and a text that is no address. All must look the same to the listeners.
TEST_F(WebSocketClientTest, ConnectionsThatNeverOpenFailThenCloseOnce) {
  ScriptedServer refusing([](Peer& peer) {
    velmora_fakes::ReceivedRequest request;
    peer.read_request(&request);
    peer.write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
    // Keeps the stream up for as long as a second, so that the client has the 403 to act on and
    // not a lost stream.
    peer.read_until_close(1s);
  });
  const std::vector<std::string> urls = {"ws://127.0.0.1:1/", refusing.base_url(true) + "/",
                                         "not an address"};
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    recorder_.events.clear();
    recorder_.closed = std::promise<void>();
    std::shared_ptr<WebSocketConnection> connection = Open(url);
    ASSERT_TRUE(WaitClosed());
    // Leaves time for a surplus event to show up before the list is compared.
    std::this_thread::sleep_for(50ms);
    EXPECT_THAT(recorder_.snapshot(), ElementsAre("fail", "close"));
    harness_.run([&] {
      EXPECT_EQ(connection->State(), WebSocketState::Closed);
      EXPECT_EQ(connection->RemoteCloseCode(), 1006);
      // Here the error code must hold an error: a closed connection refuses to send.
      EXPECT_TRUE(connection->Send("late"));
    });
    Drop(connection);
  }
}

// The client does not report the failed TLS handshake; UvConnection::HandshakeReady empties the
// error queue and leaves the ending to websocketpp's opening handshake timer. The lower bound of
// 4.5 s shows that the timer did it, the 10 s limit that it did run.
TEST_F(WebSocketClientTest, UntrustedWssServerFailsAtTheOpeningHandshakeTimeOut) {
  ScriptedServer server(&velmora_fakes::echo_websocket, test_support::TestPki::get().self_signed());
  const auto start = std::chrono::steady_clock::now();
  std::shared_ptr<WebSocketConnection> connection = Open(server.base_url(true) + "/");
  ASSERT_TRUE(WaitClosed(10s));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 4500ms);
  EXPECT_THAT(recorder_.snapshot(), ElementsAre("fail", "close"));
  Drop(connection);
}

TEST_F(WebSocketClientTest, AConnectToAnAddressThatNeverAnswersFailsOnceItsAttemptTimesOut) {
  velmora_fakes::UnansweringPort unanswering;
  ASSERT_TRUE(unanswering.ready());
  // Far below the kernel's two minutes of retries, and above the attempt's bound.
  static_assert(websock::UvConnection::kConnectAttemptMilliseconds < 20000);
  // The socket's own attempt limit, handed over in UvConnection::SetLoop, has to end this one. Its
  // result then reaches OnConnected as something other than kConnected and is passed on as a
  // connect error.
  std::shared_ptr<WebSocketConnection> connection = Open("ws://" + unanswering.authority() + "/");
  ASSERT_TRUE(WaitClosed(20s));
  harness_.run([] {});  // anything late would have been heard by now
  EXPECT_THAT(recorder_.snapshot(), ElementsAre("fail", "close"));
  Drop(connection);
}

// Whatever step the connect is held in, a close ends the connection in the task after the one
// that asked: no time-out has to run out first.
TEST_F(WebSocketClientTest, ACloseWhileConnectingEndsTheConnectionAtOnce) {
  velmora_fakes::UnansweringPort unanswering;
  ASSERT_TRUE(unanswering.ready());
  // A wss client's TLS handshake waits on a plain server that never answers its hello.
  std::promise<void> helloHeard;
  // A plain TCP server addressed with a wss URL: bytes to read mean that the client's hello has
  // arrived, and no answer follows.
  ScriptedServer silentTcp([&](Peer& peer) {
    if (peer.wait_readable(10s)) helloHeard.set_value();
    peer.read_until_close(10s);
  });
  std::promise<void> upgradeHeard;
  ScriptedServer silentUpgrade(
      [&](Peer& peer) {
        velmora_fakes::ReceivedRequest request;
        // A request read here means that TLS is done and the upgrade has been sent, so the client
        // is waiting for the response alone.
        if (peer.read_request(&request)) upgradeHeard.set_value();
        peer.read_until_close(10s);
      },
      test_support::TestPki::get().localhost());
  struct Case {
    std::string step;
    std::string url;
    std::promise<void>* reached;  // set once the connect is held in that step
    std::optional<uint16_t> code;
    uint16_t reported;
  };
  // The TCP step has no promise to wait for, as no peer is there to report it; the connect is held
  // from the moment Open returns. In the last column stands the code asked for, or 1000 where none
  // was given.
  const std::vector<Case> cases = {
      {"TCP connect", "ws://" + unanswering.authority() + "/", nullptr, std::nullopt, 1000},
      {"TLS handshake", "wss://localhost:" + std::to_string(silentTcp.port()) + "/", &helloHeard,
       4000, 4000},
      {"opening handshake", silentUpgrade.base_url(true) + "/", &upgradeHeard, std::nullopt, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    recorder_.events.clear();
    // Nobody waits for this promise, yet the close listener sets it in every pass and would throw
    // on a used one.
    recorder_.closed = std::promise<void>();
    std::shared_ptr<WebSocketConnection> connection = Open(c.url);
    if (c.reached != nullptr) {
      std::future<void> reached = c.reached->get_future();
      ASSERT_TRUE(velmora_fakes::arrives(reached, 10s));
    }
    harness_.run([&] {
      EXPECT_EQ(connection->State(), WebSocketState::Connecting);
      connection->Close("bye", c.code);
    });
    // Close only queues the ending. This empty task is queued behind it, so once it has run, both
    // events must have been recorded.
    harness_.run([] {});
    EXPECT_THAT(recorder_.snapshot(), ElementsAre("fail", "close"));
    harness_.run([&] {
      EXPECT_EQ(connection->State(), WebSocketState::Closed);
      // No close frame came from the peer, so without the rule for closes before opening this
      // would be 1006.
      EXPECT_EQ(connection->RemoteCloseCode(), c.reported);
    });
    Drop(connection);
  }
}

// Bytes that arrived before the reset are delivered first; then the connection closes at once,
// where nothing else would ever end it (the client sends no pings).
TEST_F(WebSocketClientTest, AResetOfAnOpenConnectionClosesItAtOnce) {
  const auto script = [](Peer& peer) {
    if (!velmora_fakes::accept_websocket(peer)) return;
    velmora_fakes::write_frame(peer, 1, "last words");
    // A reset can make the receiver discard bytes it has not read yet, so the client gets time to
    // take the message first.
    std::this_thread::sleep_for(50ms);
    peer.reset();
  };
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "wss" : "ws");
    recorder_.events.clear();
    recorder_.closed = std::promise<void>();
    std::unique_ptr<ScriptedServer> server =
        tls ? std::make_unique<ScriptedServer>(script, test_support::TestPki::get().localhost())
            : std::make_unique<ScriptedServer>(script);
    std::shared_ptr<WebSocketConnection> connection = Open(server->base_url(true) + "/");
    ASSERT_TRUE(WaitClosed(10s)) << "the reset went unnoticed";
    EXPECT_THAT(recorder_.snapshot(), ElementsAre("open", "message", "close"));
    // A reset brings no close frame, so the code stays at 1006.
    harness_.run([&] { EXPECT_EQ(connection->RemoteCloseCode(), 1006); });
    Drop(connection);
  }
}

TEST_F(WebSocketClientTest, ControlFramesFireNoMessageEvent) {
  ScriptedServer server([](Peer& peer) {
    velmora_fakes::accept_websocket(peer);
    // Opcode 9 is a ping, 10 a pong and 1 a text. The client has to answer the ping with a pong
    // that repeats its payload; the pong nobody asked for needs no answer.
    velmora_fakes::write_frame(peer, 9, "ping");
    velmora_fakes::write_frame(peer, 10, "unasked pong");
    velmora_fakes::write_frame(peer, 1, "after");
    std::optional<velmora_fakes::Frame> pong = velmora_fakes::read_frame(peer);
    // The second text is sent only if the right pong came back, so finding "pong seen" in the
    // texts proves the client's answer as well.
    if (pong && pong->opcode == 10 && pong->payload == "ping") {
      velmora_fakes::write_frame(peer, 1, "pong seen");
    }
    velmora_fakes::write_close(peer, 1000);
    velmora_fakes::read_frame(peer);
    peer.close();
  });
  std::shared_ptr<WebSocketConnection> connection = Open(server.base_url(true) + "/");
  ASSERT_TRUE(WaitClosed());
  EXPECT_THAT(recorder_.snapshot(), ElementsAre("open", "message", "message", "close"));
  EXPECT_THAT(recorder_.texts, ElementsAre("after", "pong seen"));
  Drop(connection);
}

TEST_F(WebSocketClientTest, AnAnswerQueuedAsThePeerDropsTheConnectionGoesNowhere) {
  // The loop is held until the server has sent the frame and ended the stream, so that both
  // wait for it together.
  std::promise<void> sent;
  // Sets `sent` after ending the stream. The open listener blocks the loop thread on it, so the
  // client cannot read the frame before the end of the stream is under way too.
  const auto script = [&](Peer& peer) {
    velmora_fakes::accept_websocket(peer);
    velmora_fakes::write_frame(peer, 1, "answer me");
    peer.close(true);
    sent.set_value();
  };
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "wss" : "ws");
    recorder_.events.clear();
    recorder_.closed = std::promise<void>();
    // Replaced before the server exists, because the script reaches this promise by reference from
    // the server's side.
    sent = std::promise<void>();
    std::unique_ptr<ScriptedServer> server =
        tls ? std::make_unique<ScriptedServer>(script, test_support::TestPki::get().localhost())
            : std::make_unique<ScriptedServer>(script);
    // The answer's write is queued behind the frame; the end of the stream, read next, shuts the
    // connection down before the write runs.
    std::shared_ptr<WebSocketConnection> connection = Open(
        server->base_url(true) + "/",
        [&](WebSocketConnection&) {
          std::future<void> done = sent.get_future();
          EXPECT_TRUE(velmora_fakes::arrives(done));
        },
        [](WebSocketConnection& open) { EXPECT_FALSE(open.Send("answer")); });
    ASSERT_TRUE(WaitClosed());
    harness_.run([] {});  // the queued write has run by now
    // Send reported success because it only queued the frame. The write then finds no socket in
    // UvConnection::StartWrite and is dropped there, so no further event may follow the close.
    EXPECT_THAT(recorder_.snapshot(), ElementsAre("open", "message", "close"));
    Drop(connection);
  }
}

TEST_F(WebSocketClientTest, DroppingAnOpenConnectionCallsNoListener) {
  std::promise<void> ended;
  ScriptedServer server([&](Peer& peer) {
    velmora_fakes::accept_websocket(peer);
    // Reads until no frame comes any more, which here happens when the client's socket goes.
    while (velmora_fakes::read_frame(peer)) {
    }
    ended.set_value();
  });
  std::shared_ptr<WebSocketConnection> connection = Open(server.base_url(true) + "/");
  EXPECT_TRUE(WaitForEvents(1));
  ASSERT_THAT(recorder_.snapshot(), ElementsAre("open"));
  Drop(connection);
  // The server sees the socket go, and nobody hears about it.
  std::future<void> gone = ended.get_future();
  ASSERT_TRUE(velmora_fakes::arrives(gone));
  // Time for a wrongly fired event to be recorded.
  std::this_thread::sleep_for(50ms);
  EXPECT_THAT(recorder_.snapshot(), ElementsAre("open"));
}

TEST_F(WebSocketClientTest, AListenerMayDropTheConnectionAsItEnds) {
  ScriptedServer server([](Peer& peer) {
    velmora_fakes::accept_websocket(peer);
    velmora_fakes::write_close(peer, 1000);
    velmora_fakes::read_frame(peer);
    peer.close();
  });
  // Open is not used for these cases: the listener has to reach the shared pointer itself in order
  // to release it.
  struct Case {
    std::string url;
    bool onFail;  // the listener hears the fail event, else the close event
  };
  // One that closes after opening, one that fails before; a fail listener for a refused port
  // and for an address websocketpp rejects before any connect.
  const std::vector<Case> cases = {{server.base_url(true) + "/", false},
                                   {"ws://127.0.0.1:1/", false},
                                   {"ws://127.0.0.1:1/", true},
                                   {"not an address", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + (c.onFail ? " (fail)" : " (close)"));
    std::shared_ptr<WebSocketConnection> connection;
    std::promise<void> dropped;
    harness_.run([&] {
      connection = harness_.client()->CreateConnectionImpl(c.url, false);
      (c.onFail ? connection->onFail : connection->onClose).Connect([&] {
        // Releases the test's reference while the connection is still firing the event, so the
        // code that fires it has to cope with its object being destroyed.
        connection.reset();
        dropped.set_value();
      });
      harness_.client()->ConnectImpl(connection);
    });
    std::future<void> done = dropped.get_future();
    ASSERT_TRUE(velmora_fakes::arrives(done));
    // Besides the check, this waits for the task that fired the event to finish before the locals
    // its listener refers to go out of scope.
    harness_.run([&] { EXPECT_EQ(connection, nullptr); });
  }
}

}  // namespace
}  // namespace discord

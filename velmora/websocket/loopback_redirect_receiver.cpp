/*
 * Accepts loopback connections on a libuv loop, reads one request head from each, writes one reply
 * and closes. Every accepted connection is a heap object that the receiver tracks in a set and
 * that travels through the libuv callbacks in the handle's data pointer. Whatever ends a
 * connection goes through Close, and the memory is freed only when libuv reports the handle
 * closed. The loop must therefore keep running for a moment after the receiver is destroyed.
 */
#include "websocket/loopback_redirect_receiver.h"

#include <netinet/in.h>

#include <array>
#include <string_view>

#include "websocket/sdk_logger.h"

namespace discord {

// Holds everything libuv points into while it works: the handle, the write request, the read
// buffer and the reply bytes, which uv_write does not copy. None of it may go away before
// OnClosed.
struct LoopbackRedirectReceiver::Connection {
  uv_tcp_t tcp{};
  uv_write_t write{};
  LoopbackRedirectReceiver* owner = nullptr;
  LoopbackRequestReader reader;
  std::array<char, 4096> buffer{};
  std::string reply;
  bool answered = false;
  bool closing = false;
};

namespace {

// The length counts the body's bytes, so the 404 reply carries "Content-Length: 13".
std::string Serialize(const LoopbackRedirectReceiver::Reply& reply) {
  std::string out = "HTTP/1.1 " + reply.status + "\r\n";
  if (!reply.location.empty()) {
    out += "Location: " + reply.location + "\r\n";
  }
  out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  out += reply.body;
  return out;
}

LoopbackRedirectReceiver::Reply NotFound() { return {"404 Not Found", "", "404 Not Found"}; }

}  // namespace

LoopbackRedirectReceiver::LoopbackRedirectReceiver(uv_loop_t* loop, Handler callbackHandler)
    : loop_(loop), callbackHandler_(std::move(callbackHandler)) {}

LoopbackRedirectReceiver::~LoopbackRedirectReceiver() {
  StopListening();
  // Iterates over a copy because Close erases from connections_.
  for (Connection* connection : std::set<Connection*>(connections_)) {
    Close(*connection);
  }
}

int LoopbackRedirectReceiver::Listen(int port) {
  StopListening();
  // Kept local until every step has succeeded, so a failure closes the socket and leaves
  // IsListening false. The first error in rc skips the remaining steps.
  auto listener = std::make_unique<uv::UvTcp>(loop_, this);
  sockaddr_in address{};
  int rc = listener->Status();
  if (rc == 0) {
    rc = uv_ip4_addr("127.0.0.1", port, &address);
  }
  if (rc == 0) {
    rc = uv_tcp_bind(listener->Get(), reinterpret_cast<const sockaddr*>(&address), 0);
  }
  if (rc == 0) {
    rc = uv_listen(reinterpret_cast<uv_stream_t*>(listener->Get()), 16, &OnConnection);
  }
  sockaddr_in bound{};
  int length = sizeof(bound);
  if (rc == 0) {
    // With port 0 the system picks the port, so it has to be asked for after binding.
    rc = uv_tcp_getsockname(listener->Get(), reinterpret_cast<sockaddr*>(&bound), &length);
  }
  if (rc != 0) {
    port_ = -1;
    return port_;
  }
  port_ = ntohs(bound.sin_port);
  listener_ = std::move(listener);
  return port_;
}

void LoopbackRedirectReceiver::StopListening() { listener_.reset(); }

void LoopbackRedirectReceiver::OnConnection(uv_stream_t* server, int status) {
  auto* self = static_cast<LoopbackRedirectReceiver*>(server->data);
  if (status < 0 || self == nullptr) {
    return;
  }
  auto* connection = new Connection();
  connection->owner = self;
  connection->tcp.data = connection;
  if (uv_tcp_init(self->loop_, &connection->tcp) != 0) {
    // The handle was never initialised, so it can be deleted directly; from here on it must go
    // through uv_close.
    delete connection;
    return;
  }
  self->connections_.insert(connection);
  if (uv_accept(server, reinterpret_cast<uv_stream_t*>(&connection->tcp)) != 0 ||
      uv_read_start(reinterpret_cast<uv_stream_t*>(&connection->tcp), &OnAlloc, &OnRead) != 0) {
    self->Close(*connection);
  }
}

void LoopbackRedirectReceiver::OnAlloc(uv_handle_t* handle, size_t, uv_buf_t* buf) {
  auto* connection = static_cast<Connection*>(handle->data);
  *buf = uv_buf_init(connection->buffer.data(), connection->buffer.size());
}

void LoopbackRedirectReceiver::OnRead(uv_stream_t* stream, ssize_t nread, const uv_buf_t* buf) {
  auto* connection = static_cast<Connection*>(stream->data);
  LoopbackRedirectReceiver* self = connection->owner;
  // A count of 0 means nothing to read right now, not the end of the stream.
  if (nread == 0 || connection->answered || self == nullptr) {
    return;
  }
  // Covers errors and a peer that hangs up before its head is complete.
  if (nread < 0) {
    self->Close(*connection);
    return;
  }
  const auto state = connection->reader.Feed(std::string_view(buf->base, nread));
  if (state == LoopbackRequestReader::State::Failed) {
    self->Close(*connection);
  } else if (state == LoopbackRequestReader::State::Complete) {
    self->Answer(*connection);
  }
}

void LoopbackRedirectReceiver::Answer(Connection& connection) {
  connection.answered = true;
  uv_read_stop(reinterpret_cast<uv_stream_t*>(&connection.tcp));
  const LoopbackRequest& request = connection.reader.Request();
  Reply reply;
  // An exception must not unwind through libuv's C code, so it is turned into a 500 with an empty
  // body.
  try {
    // The path is compared whole and without its query: "/callback?code=1" matches, "/callbackx"
    // does not. A null handler also gives 404.
    reply = request.method == "GET" && TargetPath(request.target) == "/callback" && callbackHandler_
                ? callbackHandler_(request)
                : NotFound();
  } catch (const std::exception& e) {
    DISCORD_LOG(Error, "[AUTH] Loopback request failed: ", e.what());
    reply = {"500 Internal Server Error", "", ""};
  }
  connection.reply = Serialize(reply);
  uv_buf_t out = uv_buf_init(connection.reply.data(), connection.reply.size());
  // When uv_write fails at once, OnWritten is not called, so the connection is closed here.
  if (uv_write(&connection.write, reinterpret_cast<uv_stream_t*>(&connection.tcp), &out, 1,
               &OnWritten) != 0) {
    Close(connection);
  }
}

void LoopbackRedirectReceiver::OnWritten(uv_write_t* request, int) {
  auto* connection = static_cast<Connection*>(request->handle->data);
  // The owner is null if Close already ran, for example when the destructor cancelled this write;
  // the receiver may be gone by then.
  if (connection->owner != nullptr) {
    connection->owner->Close(*connection);
  }
}

// Can be called repeatedly; only the first call acts. Clearing the owner keeps late callbacks away
// from the receiver, while the connection itself lives on until OnClosed.
void LoopbackRedirectReceiver::Close(Connection& connection) {
  if (connection.closing) {
    return;
  }
  connection.closing = true;
  connection.owner = nullptr;
  connections_.erase(&connection);
  uv_close(reinterpret_cast<uv_handle_t*>(&connection.tcp), &OnClosed);
}

void LoopbackRedirectReceiver::OnClosed(uv_handle_t* handle) {
  delete static_cast<Connection*>(handle->data);
}

}  // namespace discord

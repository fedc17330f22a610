#include "websocket/auth/loopback_redirect_server.h"

#include <cstdlib>
#include <exception>

#include "websocket/sdk_logger.h"

namespace discord::auth {

// libuv keeps pointers to the handles, the write request and the buffers, so they share one heap
// object that must stay in place until both handles are closed.
struct LoopbackRedirectServer::Connection {
  uv_tcp_t tcp;
  uv_timer_t timer;
  uv_write_t write;
  LoopbackRedirectServer* server = nullptr;  // null once the server has gone
  RedirectRequestReader reader;
  std::string answer;
  char buffer[2048];
  int handlesOpen = 0;
  // Set once a request is complete; DropOldestIdle then passes the connection over.
  bool answering = false;
  bool closing = false;
};

LoopbackRedirectServer::LoopbackRedirectServer(uv_loop_t* loop, RedirectHandler handler)
    : loop_(loop), handler_(std::move(handler)) {}

LoopbackRedirectServer::~LoopbackRedirectServer() {
  Stop();
  // Walks a copy, because Close removes the connection from connections_.
  for (Connection* connection : std::list<Connection*>(connections_)) {
    Close(*connection);
    // Callbacks come on a later turn of the loop; a write cut short by this close then finds null
    // in OnWritten.
    connection->server = nullptr;
  }
  connections_.clear();
}

int LoopbackRedirectServer::Listen() {
  if (listener_ != nullptr) {
    return port_;
  }
  // On the heap because uv_close finishes later, possibly after this object is gone.
  auto* listener = static_cast<uv_tcp_t*>(std::malloc(sizeof(uv_tcp_t)));
  if (listener == nullptr || uv_tcp_init(loop_, listener) != 0) {
    std::free(listener);
    port_ = -1;
    return port_;
  }
  listener->data = this;
  sockaddr_in address{};
  sockaddr_storage bound{};
  int length = sizeof(bound);
  // Port 0 lets the system pick a free port, which uv_tcp_getsockname then reads back.
  if (uv_ip4_addr("127.0.0.1", 0, &address) != 0 ||
      uv_tcp_bind(listener, reinterpret_cast<const sockaddr*>(&address), 0) != 0 ||
      uv_listen(reinterpret_cast<uv_stream_t*>(listener), 16, &OnConnection) != 0 ||
      uv_tcp_getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    // Once initialised, the handle is known to the loop and may be freed only in its close
    // callback.
    uv_close(reinterpret_cast<uv_handle_t*>(listener),
             [](uv_handle_t* handle) { std::free(handle); });
    port_ = -1;
    return port_;
  }
  listener_ = listener;
  // The port is in network byte order: bytes 0x1F 0x90 mean 8080.
  port_ = ntohs(reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
  return port_;
}

// Closes the listener only, so accepted connections can still be answered. Clearing listener_
// keeps the destructor from closing it twice.
void LoopbackRedirectServer::Stop() {
  if (listener_ == nullptr) {
    return;
  }
  uv_close(reinterpret_cast<uv_handle_t*>(listener_),
           [](uv_handle_t* handle) { std::free(handle); });
  listener_ = nullptr;
}

void LoopbackRedirectServer::OnConnection(uv_stream_t* listener, int status) {
  auto* self = static_cast<LoopbackRedirectServer*>(listener->data);
  if (status != 0) {
    return;
  }
  auto* connection = new Connection();
  connection->server = self;
  uv_tcp_init(self->loop_, &connection->tcp);
  uv_timer_init(self->loop_, &connection->timer);
  connection->tcp.data = connection;
  connection->timer.data = connection;
  // Set before any Close below, since OnClosed counts down from here to 0.
  connection->handlesOpen = 2;
  // At the limit the oldest idle connection makes room; the newcomer is turned away only when all
  // others are answering.
  if (uv_accept(listener, reinterpret_cast<uv_stream_t*>(&connection->tcp)) != 0 ||
      (self->connections_.size() >= kMaximumConnections && !self->DropOldestIdle())) {
    self->Close(*connection);
    return;
  }
  self->connections_.push_back(connection);
  if (uv_read_start(reinterpret_cast<uv_stream_t*>(&connection->tcp), &OnAllocate, &OnRead) != 0) {
    self->Close(*connection);
    return;
  }
  // Fires once and is not restarted by incoming data, so it limits the whole exchange.
  uv_timer_start(&connection->timer, &OnTimeout, kConnectionTimeoutMilliseconds, 0);
}

// Each read reuses the same 2048 bytes, so a longer request arrives over several OnRead calls.
void LoopbackRedirectServer::OnAllocate(uv_handle_t* handle, size_t, uv_buf_t* buffer) {
  auto* connection = static_cast<Connection*>(handle->data);
  *buffer = uv_buf_init(connection->buffer, sizeof(connection->buffer));
}

void LoopbackRedirectServer::OnRead(uv_stream_t* stream, ssize_t nread, const uv_buf_t* buffer) {
  auto* connection = static_cast<Connection*>(stream->data);
  LoopbackRedirectServer* self = connection->server;
  // Zero means nothing to read just now; the end of the stream and errors are negative.
  if (self == nullptr || nread == 0) {
    return;
  }
  if (nread < 0) {
    self->Close(*connection);
    return;
  }
  switch (connection->reader.Feed(buffer->base, static_cast<size_t>(nread))) {
    case RedirectRequestReader::Progress::kIncomplete:
      return;
    case RedirectRequestReader::Progress::kRefused:
      self->Close(*connection);
      return;
    case RedirectRequestReader::Progress::kComplete:
      // Stops further bytes from starting a second answer.
      uv_read_stop(stream);
      self->Answer(*connection);
      return;
  }
}

bool LoopbackRedirectServer::DropOldestIdle() {
  for (Connection* connection : connections_) {
    if (!connection->answering) {
      // Close changes the list being walked, so the loop must end right here.
      Close(*connection);
      return true;
    }
  }
  return false;
}

void LoopbackRedirectServer::Answer(Connection& connection) {
  connection.answering = true;
  const RedirectRequestReader& request = connection.reader;
  if (request.Method() == "GET" && request.Path() == "/callback") {
    // An exception must not unwind through libuv's C code, which called us.
    try {
      connection.answer = RedirectResponse(handler_(ParseRedirectQuery(request.Query())));
    } catch (const std::exception&) {
      DISCORD_LOG(Error, "[AUTH] The redirect could not be handled");
      Close(connection);
      return;
    }
  } else {
    connection.answer = NotFoundResponse();
  }
  // Points into connection.answer without copying, so that text must stay untouched until
  // OnWritten.
  uv_buf_t out = uv_buf_init(connection.answer.data(), connection.answer.size());
  connection.write.data = &connection;
  // On an error here OnWritten is not called, so the connection is closed at once.
  if (uv_write(&connection.write, reinterpret_cast<uv_stream_t*>(&connection.tcp), &out, 1,
               &OnWritten) != 0) {
    Close(connection);
  }
}

void LoopbackRedirectServer::OnWritten(uv_write_t* request, int) {
  auto* connection = static_cast<Connection*>(request->data);
  if (connection->server != nullptr) {
    connection->server->Close(*connection);
  }
}

void LoopbackRedirectServer::OnTimeout(uv_timer_t* timer) {
  auto* connection = static_cast<Connection*>(timer->data);
  if (connection->server != nullptr) {
    connection->server->Close(*connection);
  }
}

void LoopbackRedirectServer::Close(Connection& connection) {
  // Closing a handle twice is an error in libuv, and a timeout may meet a connection already on
  // its way out.
  if (connection.closing) {
    return;
  }
  connection.closing = true;
  connections_.remove(&connection);
  uv_close(reinterpret_cast<uv_handle_t*>(&connection.tcp), &OnClosed);
  uv_close(reinterpret_cast<uv_handle_t*>(&connection.timer), &OnClosed);
}

void LoopbackRedirectServer::OnClosed(uv_handle_t* handle) {
  auto* connection = static_cast<Connection*>(handle->data);
  // Deleting on the first callback would free the other handle while libuv still uses it.
  if (--connection->handlesOpen == 0) {
    delete connection;
  }
}

}  // namespace discord::auth

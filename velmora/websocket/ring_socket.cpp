#include "websocket/ring_socket.h"

#include <arpa/inet.h>

#include "common/process_utils.h"
#include "websocket/callback_guard.h"

namespace discord {

RingSocket::RingSocket(uv_loop_t* loop, Listener* listener)
    : tcp_(loop, this), listener_(listener), loop_(loop) {
  util::BlockSigpipeOnThisThread();
}

RingSocket::~RingSocket() {
  // Late socket events find no owner; the handle closes when tcp_ goes.
  tcp_.Get()->data = nullptr;
}

void RingSocket::Connect(const std::string& host, const std::string& port) {
  resolve_.Start(loop_, host.c_str(), port.c_str());
}

void RingSocket::OnAddrInfo(int status, addrinfo* addresses) {
  GuardCallback("Socket callback", [&] {
    if (status != 0 || addresses == nullptr) {
      listener_->OnConnected(ConnectResult::kResolutionFailed);
    } else if (tcp_.Status() != 0) {
      listener_->OnConnected(ConnectResult::kConnectFailed);
    } else if (listener_->OnResolved()) {
      connect_.Connect(tcp_.Get(), addresses->ai_addr);
    }
  });
}

void RingSocket::OnConnect(int status) {
  if (status == 0) {
    connected_ = true;
    // Requests and frames are written in pieces; waiting for acknowledgements between them
    // (Nagle) would stall each exchange by the peer's delayed-acknowledgement time.
    uv_tcp_nodelay(tcp_.Get(), 1);
    StartReading();
  }
  GuardCallback("Socket callback", [this, status] {
    listener_->OnConnected(status == 0 ? ConnectResult::kConnected : ConnectResult::kConnectFailed);
  });
}

size_t RingSocket::Write(const uint8_t* bytes, size_t count) {
  const size_t taken = send_.Append(bytes, count);
  if (taken > 0 && inFlight_ == 0) {
    StartWrite();
  }
  return taken;
}

size_t RingSocket::Read(uint8_t* out, size_t count) {
  const bool wasFull = receive_.Full();
  const size_t taken = receive_.Take(out, count);
  if (wasFull && taken > 0) {
    StartReading();
  }
  return taken;
}

void RingSocket::StopReading() {
  stopped_ = true;
  if (reading_) {
    uv_read_stop(reinterpret_cast<uv_stream_t*>(tcp_.Get()));
    reading_ = false;
  }
}

void RingSocket::StartReading() {
  if (reading_ || stopped_ || !connected_ || endOfStream_ || receive_.Full()) {
    return;
  }
  if (uv_read_start(reinterpret_cast<uv_stream_t*>(tcp_.Get()), &OnAlloc, &OnRead) == 0) {
    reading_ = true;
  }
}

void RingSocket::StartWrite() {
  if (!connected_ || inFlight_ != 0 || send_.Empty()) {
    return;
  }
  size_t length = 0;
  const uint8_t* region = send_.UnsentRegion(&length);
  inFlight_ = length;
  const uv_buf_t buffer =
      uv_buf_init(const_cast<char*>(reinterpret_cast<const char*>(region)), length);
  write_.Write(reinterpret_cast<uv_stream_t*>(tcp_.Get()), &buffer, 1);
}

void RingSocket::OnWrite(int status) {
  if (status != 0) {
    // The connection is broken; what waits in the ring never leaves. The owner's time-outs end
    // the exchange.
    return;
  }
  send_.Consume(inFlight_);
  inFlight_ = 0;
  StartWrite();
  GuardCallback("Socket callback", [this] { listener_->OnWritable(); });
}

void RingSocket::OnAlloc(uv_handle_t* handle, size_t, uv_buf_t* buffer) {
  auto* self = static_cast<RingSocket*>(handle->data);
  if (self == nullptr) {
    *buffer = uv_buf_init(nullptr, 0);
    return;
  }
  size_t length = 0;
  uint8_t* region = self->receive_.FreeRegion(&length);
  *buffer = uv_buf_init(reinterpret_cast<char*>(region), length);
}

void RingSocket::OnRead(uv_stream_t* stream, ssize_t count, const uv_buf_t*) {
  auto* self = static_cast<RingSocket*>(stream->data);
  if (self == nullptr || count == 0) {
    return;
  }
  if (count == UV_EOF) {
    self->endOfStream_ = true;
    self->StopReading();
  } else if (count < 0) {
    // A broken stream: stop asking; the owner's time-outs end the exchange.
    self->StopReading();
    return;
  } else {
    self->receive_.Commit(static_cast<size_t>(count));
    if (self->receive_.Full()) {
      uv_read_stop(stream);
      self->reading_ = false;
    }
  }
  GuardCallback("Socket callback", [self] { self->listener_->OnReadable(); });
}

std::string RingSocket::RemoteEndpoint() const {
  sockaddr_storage address{};
  int length = sizeof(address);
  if (!connected_ ||
      uv_tcp_getpeername(tcp_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return {};
  }
  char text[INET6_ADDRSTRLEN] = {};
  uint16_t port = 0;
  if (address.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
    uv_ip4_name(v4, text, sizeof(text));
    port = ntohs(v4->sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    uv_ip6_name(v6, text, sizeof(text));
    port = ntohs(v6->sin6_port);
  } else {
    return {};
  }
  return std::string(text) + ":" + std::to_string(port);
}

}  // namespace discord

#include "websocket/ring_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/process_utils.h"
#include "websocket/callback_guard.h"

namespace discord {

namespace {

// The resolved stream addresses in the order to try them: the resolver's order within each
// family, the two families taking turns from the family of the first address on, so that one
// family whose addresses all fail slowly cannot hold back the other for long.
std::vector<sockaddr_storage> ConnectionOrder(const addrinfo* addresses) {
  std::vector<sockaddr_storage> first;
  std::vector<sockaddr_storage> other;
  int firstFamily = AF_UNSPEC;
  for (const addrinfo* entry = addresses; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_addr == nullptr ||
        (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) ||
        entry->ai_addrlen > sizeof(sockaddr_storage)) {
      continue;
    }
    if (firstFamily == AF_UNSPEC) {
      firstFamily = entry->ai_family;
    }
    sockaddr_storage address{};
    std::memcpy(&address, entry->ai_addr, entry->ai_addrlen);
    (entry->ai_family == firstFamily ? first : other).push_back(address);
  }
  std::vector<sockaddr_storage> order;
  order.reserve(first.size() + other.size());
  for (size_t i = 0; i < std::max(first.size(), other.size()); ++i) {
    if (i < first.size()) {
      order.push_back(first[i]);
    }
    if (i < other.size()) {
      order.push_back(other[i]);
    }
  }
  return order;
}

}  // namespace

// One connect to one address, on a handle of its own: a handle whose connect failed cannot be
// connected again portably, and attempts may overlap. The winner's handle becomes the socket's.
class RingSocket::Attempt {
 public:
  Attempt(RingSocket* socket, uv_loop_t* loop)
      : socket_(socket), tcp_(std::make_unique<uv::UvTcp>(loop, socket)), deadline_(loop, this) {}

  // May end the attempt inside the call.
  void Connect(const sockaddr* address, uint64_t timeoutMilliseconds) {
    if (tcp_->Status() != 0) {
      socket_->OnAttemptEnded(this, tcp_->Status());
      return;
    }
    // Armed first: a connect that fails at once ends the attempt, and this with it.
    if (timeoutMilliseconds != kUnboundedAttempts) {
      deadline_.Start(&OnDeadline, timeoutMilliseconds, 0);
    }
    connect_.Connect(tcp_->Get(), address);
  }
  std::unique_ptr<uv::UvTcp> TakeHandle() { return std::move(tcp_); }

 private:
  void OnConnect(int status) { socket_->OnAttemptEnded(this, status); }
  static void OnDeadline(uv_timer_t* timer) {
    auto* self = static_cast<Attempt*>(timer->data);
    self->socket_->OnAttemptEnded(self, UV_ETIMEDOUT);
  }

  RingSocket* socket_;
  std::unique_ptr<uv::UvTcp> tcp_;
  // Closing it stops it: a deadline never fires into an attempt that is gone.
  uv::UvTimer deadline_;
  // Destroyed before the handle: a connect still pending is detached, and closing the handle
  // ends it.
  uv::UvRequest<Attempt, uv_connect_t> connect_{this, &Attempt::OnConnect};
};

RingSocket::RingSocket(uv_loop_t* loop, Listener* listener, uint64_t attemptTimeoutMilliseconds)
    : listener_(listener),
      loop_(loop),
      attemptDelay_(loop, this),
      attemptTimeout_(attemptTimeoutMilliseconds) {
  util::BlockSigpipeOnThisThread();
}

RingSocket::~RingSocket() {
  // Late socket events find no owner; the handle closes when tcp_ goes.
  if (tcp_ != nullptr) {
    tcp_->Get()->data = nullptr;
  }
}

void RingSocket::Connect(const std::string& host, const std::string& port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  // What the resolver assumes without hints: no family the machine has no address of.
  hints.ai_flags = AI_ADDRCONFIG;
  resolve_.Start(loop_, host.c_str(), port.c_str(), &hints);
}

void RingSocket::OnAddrInfo(int status, addrinfo* addresses) {
  GuardCallback("Socket callback", [&] {
    if (status == 0) {
      addresses_ = ConnectionOrder(addresses);
    }
    if (addresses_.empty()) {
      listener_->OnConnected(ConnectResult::kResolutionFailed);
    } else if (listener_->OnResolved()) {
      StartNextAttempt();
    }
  });
}

void RingSocket::StartNextAttempt() {
  const sockaddr_storage& address = addresses_[nextAddress_++];
  if (nextAddress_ < addresses_.size()) {
    attemptDelay_.Start(&OnAttemptDelay, kAttemptDelayMilliseconds, 0);
  } else {
    attemptDelay_.Stop();
  }
  attempts_.push_back(std::make_unique<Attempt>(this, loop_));
  attempts_.back()->Connect(reinterpret_cast<const sockaddr*>(&address), attemptTimeout_);
}

void RingSocket::OnAttemptDelay(uv_timer_t* timer) {
  auto* self = static_cast<RingSocket*>(timer->data);
  GuardCallback("Socket callback", [self] { self->StartNextAttempt(); });
}

void RingSocket::OnAttemptEnded(Attempt* attempt, int status) {
  GuardCallback("Socket callback", [this, attempt, status] {
    if (status != 0) {
      std::erase_if(attempts_, [attempt](const auto& entry) { return entry.get() == attempt; });
      if (nextAddress_ < addresses_.size()) {
        StartNextAttempt();
      } else if (attempts_.empty()) {
        listener_->OnConnected(ConnectResult::kConnectFailed);
      }
      return;
    }
    attemptDelay_.Stop();
    tcp_ = attempt->TakeHandle();
    // The other attempts are dropped; their handles close.
    attempts_.clear();
    connected_ = true;
    // Requests and frames are written in pieces; waiting for acknowledgements between them
    // (Nagle) would stall each exchange by the peer's delayed-acknowledgement time.
    uv_tcp_nodelay(tcp_->Get(), 1);
    StartReading();
    listener_->OnConnected(ConnectResult::kConnected);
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
    uv_read_stop(reinterpret_cast<uv_stream_t*>(tcp_->Get()));
    reading_ = false;
  }
}

void RingSocket::StartReading() {
  if (reading_ || stopped_ || !connected_ || endOfStream_ || receive_.Full()) {
    return;
  }
  if (uv_read_start(reinterpret_cast<uv_stream_t*>(tcp_->Get()), &OnAlloc, &OnRead) == 0) {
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
  writing_ = true;
  write_.Write(reinterpret_cast<uv_stream_t*>(tcp_->Get()), &buffer, 1);
  writing_ = false;
}

void RingSocket::OnWrite(int status) {
  if (status != 0) {
    // The connection is broken; what waits in the ring never leaves. The kernel hands a reset's
    // error to one call only: when this write took it, the reads see a plain end of stream,
    // before or after this. Either way the end is a broken one.
    if (writeError_ == 0) {
      writeError_ = status;
    }
    if (endOfStream_ && streamError_ == 0) {
      streamError_ = status;
      // Not from inside Write, within a call of the listener's: that caller looks at the
      // stream when the call returns.
      if (!writing_) {
        GuardCallback("Socket callback", [this] { listener_->OnReadable(); });
      }
    }
    return;
  }
  send_.Consume(inFlight_);
  inFlight_ = 0;
  StartWrite();
  GuardCallback("Socket callback", [this] { listener_->OnWritable(); });
}

void RingSocket::Break(int error) {
  if (endOfStream_) {
    return;
  }
  streamError_ = error;
  endOfStream_ = true;
  StopReading();
  GuardCallback("Socket callback", [this] { listener_->OnReadable(); });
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
    self->streamError_ = self->writeError_;
    self->StopReading();
  } else if (count < 0) {
    // A reset or another broken stream: told at once, rather than left to the owner's time-outs
    // (a gateway connection has none but its heartbeat).
    self->Break(static_cast<int>(count));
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
      uv_tcp_getpeername(tcp_->Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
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

/*
 * Carries websocketpp's byte streams, timers and deferred calls over the client's own event loop,
 * with TLS on top for secure addresses. A read or write is tried at once; what cannot finish is
 * kept in the connection, which holds one of each, and is taken up again when the socket reports
 * that it is readable or writable. The endpoint has to give a connection its loop before the
 * connect, since that creates the socket and the TLS channel as a pair. The shutdown drops the
 * pair, and operations that come later recognise it by the missing socket. Handlers are taken out
 * of their members before they run, because they often start the next operation or let go of the
 * connection.
 */
#include "websocket/websocketpp_uv.h"

#include <websocketpp/error.hpp>

#include <tuple>
#include <utility>

#include "websocket/callback_guard.h"
#include "websocket/sdk_logger.h"

namespace discord::websock {
namespace {

std::error_code LibraryError(websocketpp::error::value value) {
  return websocketpp::error::make_error_code(value);
}

// Comes from websocketpp's transport category, unlike the codes of LibraryError.
std::error_code EndOfFile() {
  return websocketpp::transport::error::make_error_code(websocketpp::transport::error::eof);
}

}  // namespace

// One channel bit gets through per logger: `fail` for the access log, `fatal` for the error log.
// Access and error levels are separate sets of bits, so the kind of log is remembered to choose
// the severity.
UvSdkLogger::UvSdkLogger(hint channelType)
    : written_(channelType == websocketpp::log::channel_type_hint::access
                   ? websocketpp::log::alevel::fail
                   : websocketpp::log::elevel::fatal),
      access_(channelType == websocketpp::log::channel_type_hint::access) {}

void UvSdkLogger::write(level channel, const std::string& message) {
  write(channel, message.c_str());
}

void UvSdkLogger::write(level channel, const char* message) {
  // Levels are bit masks: a message on the error log's `warn` channel shares no bit with `fatal`
  // and is dropped.
  if ((channel & written_) == 0) {
    return;
  }
  if (access_) {
    DISCORD_LOG(Info, "websocketpp: ", message);
  } else {
    DISCORD_LOG(Error, "websocketpp: ", message);
  }
}

// Holds the connection weakly, so a running timer does not keep it alive.
TimerWrapper::TimerWrapper(uv_loop_t* loop, websocketpp::transport::timer_handler callback,
                           std::weak_ptr<UvConnection> connection)
    : timer_(loop, this), callback_(std::move(callback)), connection_(std::move(connection)) {}

// The repeat interval of 0 makes it fire once.
void TimerWrapper::Start(uint64_t milliseconds) { timer_.Start(&OnTimer, milliseconds, 0); }

// The handler is released without being called, so a cancelled timer reports nothing.
void TimerWrapper::cancel() {
  timer_.Stop();
  callback_ = nullptr;
}

void TimerWrapper::OnTimer(uv_timer_t* timer) {
  auto* self = static_cast<TimerWrapper*>(timer->data);
  if (self == nullptr) {
    return;
  }
  // Cleared before the call: the callback may release the wrapper.
  timer->data = nullptr;
  // Locked for the length of the call, as the handler may give up the last other reference. If the
  // connection is already gone, the handler is not called.
  std::shared_ptr<UvConnection> connection = self->connection_.lock();
  // Moved to a local because the wrapper, and the member with it, may be destroyed during the
  // call; `self` must not be touched after it.
  websocketpp::transport::timer_handler callback = std::move(self->callback_);
  if (connection != nullptr && callback) {
    GuardCallback("websocketpp: handler", [&] { callback(std::error_code()); });
  }
}

UvConnection::UvConnection(bool, const std::shared_ptr<alog_type>& alog,
                           const std::shared_ptr<elog_type>& elog)
    : alog_(alog), elog_(elog) {}

UvConnection::~UvConnection() {
  // Pending handlers go without being called; the socket's late events find nobody.
  tls_.reset();
  socket_.reset();
}

void UvConnection::SetLoop(const std::shared_ptr<uv::ThreadedEventLoop>& loop, SSL_CTX* context) {
  loop_ = loop;
  // The TLS channel points at the socket, so it has to go before the socket is replaced.
  tls_.reset();
  socket_ = std::make_unique<RingSocket>(loop->Loop(), static_cast<RingSocket::Listener*>(this),
                                         kConnectAttemptMilliseconds);
  tls_ = std::make_unique<TlsChannel>(context, socket_.get());
}

void UvConnection::init(websocketpp::transport::init_handler handler) {
  handler(std::error_code());
}

void UvConnection::Connect(const websocketpp::uri_ptr& address,
                           websocketpp::transport::connect_handler handler) {
  // Stored before the checks, so a refusal below reaches the caller by the same path as a later
  // result.
  connectHandler_ = std::move(handler);
  address_ = address;
  secure_ = address->get_secure();
  // There is no socket if the endpoint had no loop to give, or after a shutdown.
  if (socket_ == nullptr || (secure_ && !tls_->SetHost(address->get_host()))) {
    CompleteConnect(LibraryError(websocketpp::error::endpoint_unavailable));
    return;
  }
  if (loop_.expired()) {
    CompleteConnect(LibraryError(websocketpp::error::operation_canceled));
    return;
  }
  socket_->Connect(address->get_host(), address->get_port_str());
}

// Emptying the member first means that the handler runs at most once; a second result finds
// nothing to call.
void UvConnection::CompleteConnect(const std::error_code& error) {
  if (websocketpp::transport::connect_handler handler = std::exchange(connectHandler_, nullptr)) {
    handler(error);
  }
}

void UvConnection::OnConnected(RingSocket::ConnectResult result) {
  // Keeps the connection alive to the end of this call, even if the handler releases the last
  // other reference.
  std::shared_ptr<UvConnection> self = weak_from_this().lock();
  if (result != RingSocket::ConnectResult::kConnected) {
    CompleteConnect(LibraryError(websocketpp::error::endpoint_unavailable));
    return;
  }
  if (secure_) {
    // Sends the TLS hello, but the connect is reported without waiting for the handshake. A first
    // write by websocketpp stays in pendingWrites_ until CheckQueuedIo finds the handshake done.
    HandshakeReady();
  }
  CompleteConnect(std::error_code());
}

// Moves the TLS handshake one step on where needed and tells whether application bytes may pass.
// Writes and socket events both come through here, so each event drives the handshake further.
bool UvConnection::HandshakeReady() {
  if (!secure_) {
    return true;
  }
  if (tls_ == nullptr) {
    // Shut down: the TLS connection is gone, and no handshake will ever be done.
    return false;
  }
  if (tls_->Handshake() == TlsChannel::Step::kFailed) {
    // Not reported: the opening handshake's time-out ends the connection. The queue is
    // emptied so that it cannot leak into another connection's report.
    TlsChannel::TakeErrors();
  }
  return tls_->HandshakeDone();
}

// Returns what can be read without waiting. A result of 0 has two meanings: nothing there yet, or,
// with `ended` set, nothing more to come.
size_t UvConnection::ReadNow(char* out, size_t length, bool* ended) {
  *ended = false;
  // Checking the socket covers the TLS channel too, because SetLoop creates both and
  // async_shutdown drops both.
  if (socket_ == nullptr) {
    *ended = true;
    return 0;
  }
  if (!secure_) {
    const size_t read = socket_->Read(reinterpret_cast<uint8_t*>(out), length);
    *ended = read == 0 && socket_->EndOfStream();
    return read;
  }
  if (!tls_->HandshakeDone()) {
    return 0;
  }
  const int read = tls_->Read(reinterpret_cast<uint8_t*>(out), length);
  if (read > 0) {
    return static_cast<size_t>(read);
  }
  *ended = tls_->PeerClosed(read);
  return 0;
}

// This overload borrows the handler: only its address is kept, so it must stay alive until the
// read completes. The overload for temporaries takes it over.
void UvConnection::async_read_at_least(size_t minimum, char* buffer, size_t length,
                                       websocketpp::transport::read_handler& handler) {
  StartRead(minimum, buffer, length, &handler, nullptr);
}

void UvConnection::async_read_at_least(size_t minimum, char* buffer, size_t length,
                                       websocketpp::transport::read_handler&& handler) {
  StartRead(minimum, buffer, length, nullptr, std::move(handler));
}

void UvConnection::StartRead(size_t minimum, char* buffer, size_t length,
                             websocketpp::transport::read_handler* borrowed,
                             websocketpp::transport::read_handler owned) {
  readBorrowed_ = borrowed;
  readHandler_ = std::move(owned);
  bool ended = false;
  const size_t read = ReadNow(buffer, length, &ended);
  // The second test matters for a minimum of 0: a read of nothing must wait instead of completing.
  if (read >= minimum && read > 0) {
    CompleteRead(std::error_code(), read);
    return;
  }
  if (ended) {
    // The stream ended while nothing was asked for: answer now rather than never.
    CompleteRead(EndOfFile(), 0);
    return;
  }
  // Keeps the rest for CheckQueuedIo. With a minimum of 2, room for 100 and 1 byte there, it waits
  // with 99 bytes of room; 5 more bytes then complete the read with a count of 6.
  readSoFar_ = read;
  readPosition_ = buffer + read;
  readRoom_ = length - read;
  readMinimum_ = minimum;
}

void UvConnection::CompleteRead(const std::error_code& error, size_t count) {
  // Taken out first: the handler usually asks for the next read at once.
  if (websocketpp::transport::read_handler* borrowed = std::exchange(readBorrowed_, nullptr)) {
    (*borrowed)(error, count);
  } else if (websocketpp::transport::read_handler owned = std::exchange(readHandler_, nullptr)) {
    owned(error, count);
  }
}

void UvConnection::async_write(const char* bytes, size_t length,
                               websocketpp::transport::write_handler handler) {
  // Only the pointer and length are stored, so the bytes must stay valid until the handler is
  // called.
  StartWrite({{bytes, length}}, nullptr, std::move(handler));
}

void UvConnection::async_write(const std::vector<websocketpp::transport::buffer>& buffers,
                               websocketpp::transport::write_handler& handler) {
  StartWrite(buffers, &handler, nullptr);
}

void UvConnection::async_write(const std::vector<websocketpp::transport::buffer>& buffers,
                               websocketpp::transport::write_handler&& handler) {
  StartWrite(buffers, nullptr, std::move(handler));
}

// Holds one write at a time: a second call before the first completes would replace its buffers
// and its handler.
void UvConnection::StartWrite(const std::vector<websocketpp::transport::buffer>& buffers,
                              websocketpp::transport::write_handler* borrowed,
                              websocketpp::transport::write_handler owned) {
  if (socket_ == nullptr) {
    // A write queued before the shutdown (websocketpp defers frame writes through dispatch) that
    // runs after it: the connection has ended and been reported; the bytes have nowhere to go.
    ReleaseLater(std::move(owned));
    return;
  }
  writeBorrowed_ = borrowed;
  writeHandler_ = std::move(owned);
  pendingWrites_.assign(buffers.begin(), buffers.end());
  pendingIndex_ = 0;
  pendingOffset_ = 0;
  // The buffers stay stored, and the socket event that finishes the handshake sends them.
  if (!HandshakeReady()) {
    return;
  }
  ProcessWriteBuffers();
}

// A write is answered only with success. One that the shutdown cuts off has its handler let go
// without a call.
void UvConnection::CompleteWrite() {
  if (websocketpp::transport::write_handler* borrowed = std::exchange(writeBorrowed_, nullptr)) {
    (*borrowed)(std::error_code());
  } else if (websocketpp::transport::write_handler owned = std::exchange(writeHandler_, nullptr)) {
    owned(std::error_code());
  }
}

void UvConnection::ProcessWriteBuffers() {
  while (socket_ != nullptr && pendingIndex_ < pendingWrites_.size()) {
    const websocketpp::transport::buffer& buffer = pendingWrites_[pendingIndex_];
    const auto* bytes = reinterpret_cast<const uint8_t*>(buffer.buf);
    // An empty buffer is stepped over without a write.
    if (pendingOffset_ < buffer.len) {
      if (secure_) {
        // TLS takes the whole buffer or nothing; a refused one is retried with the same bytes.
        if (tls_->Write(bytes, buffer.len) < 1) {
          return;
        }
        pendingOffset_ = buffer.len;
      } else {
        // The socket may take a part: of 100 bytes it accepts 60, the offset becomes 60, and the
        // next event goes on with the remaining 40.
        pendingOffset_ += socket_->Write(bytes + pendingOffset_, buffer.len - pendingOffset_);
        if (pendingOffset_ < buffer.len) {
          return;
        }
      }
    }
    ++pendingIndex_;
    pendingOffset_ = 0;
  }
  if (socket_ == nullptr) {
    return;
  }
  // Cleared before the handler is called, since that may start the next write; clearing afterwards
  // would wipe the new buffers.
  pendingWrites_.clear();
  CompleteWrite();
}

// Serves both directions whichever event came, because a TLS handshake step may wait for either
// one and hold up reads and writes alike.
void UvConnection::CheckQueuedIo() {
  if (socket_ == nullptr || !HandshakeReady()) {
    return;
  }
  if (ReadPending()) {
    bool ended = false;
    const size_t read = ReadNow(readPosition_, readRoom_, &ended);
    readSoFar_ += read;
    readPosition_ += read;
    readRoom_ -= read;
    if (readSoFar_ >= readMinimum_ && readSoFar_ > 0) {
      CompleteRead(std::error_code(), readSoFar_);
    } else if (ended) {
      // If the stream ends short of the minimum, the count is 0, even when some bytes had already
      // arrived.
      CompleteRead(EndOfFile(), 0);
    }
  }
  // The read handler above may have shut the connection down or started a write, so both are
  // looked at afresh.
  if (WritePending() && socket_ != nullptr) {
    ProcessWriteBuffers();
  }
}

void UvConnection::OnReadable() {
  // The handlers called below may release the last other reference to the connection.
  std::shared_ptr<UvConnection> self = weak_from_this().lock();
  CheckQueuedIo();
}

void UvConnection::OnWritable() {
  std::shared_ptr<UvConnection> self = weak_from_this().lock();
  CheckQueuedIo();
}

UvConnection::timer_ptr UvConnection::set_timer(long milliseconds,
                                                websocketpp::transport::timer_handler handler) {
  std::shared_ptr<uv::ThreadedEventLoop> loop = loop_.lock();
  if (loop == nullptr) {
    return nullptr;
  }
  auto timer = std::make_shared<TimerWrapper>(loop->Loop(), std::move(handler), weak_from_this());
  // A negative delay becomes 0; converted to unsigned, it would turn into an enormous one.
  timer->Start(static_cast<uint64_t>(milliseconds < 0 ? 0 : milliseconds));
  return timer;
}

std::error_code UvConnection::dispatch(websocketpp::transport::dispatch_handler handler) {
  std::shared_ptr<uv::ThreadedEventLoop> loop = loop_.lock();
  if (loop == nullptr) {
    // With the loop gone there is no queue left, so the handler runs inside this call instead of
    // being lost.
    handler();
    return {};
  }
  // Always through the queue, also on the loop thread: it runs after the current work.
  loop->PerformAsync(
      [handler = std::move(handler)] { GuardCallback("websocketpp: handler", handler); },
      "dispatch");
  return {};
}

void UvConnection::async_shutdown(websocketpp::transport::shutdown_handler handler) {
  // No TLS close alert and no half-close: the socket goes at once.
  tls_.reset();
  // From here on ReadNow reports the end of the stream and StartWrite drops what it is given.
  socket_.reset();
  // Handlers still pending can never complete now.
  readBorrowed_ = nullptr;
  writeBorrowed_ = nullptr;
  pendingWrites_.clear();
  // The exchange empties the three members now, while the handlers themselves live on in the
  // queued task.
  ReleaseLater(std::make_tuple(std::exchange(connectHandler_, nullptr),
                               std::exchange(readHandler_, nullptr),
                               std::exchange(writeHandler_, nullptr)));
  handler(std::error_code());
}

template <typename Handlers>
void UvConnection::ReleaseLater(Handlers handlers) {
  // Handlers may hold the connection itself: releasing them inside a call of the connection
  // could end it under its own feet.
  if (std::shared_ptr<uv::ThreadedEventLoop> loop = loop_.lock()) {
    // The task has nothing to do: the handlers it captured are destroyed along with it. Without a
    // loop they go when this function returns.
    loop->PerformAsync([handlers = std::move(handlers)] {}, "dispatch");
  }
}

std::string UvConnection::get_remote_endpoint() const {
  return socket_ != nullptr ? socket_->RemoteEndpoint() : std::string();
}

// One TLS context is made here and passed to each connection in init.
UvEndpoint::UvEndpoint() : context_(MakeClientContext()) {}

void UvEndpoint::async_connect(transport_con_ptr connection, websocketpp::uri_ptr address,
                               websocketpp::transport::connect_handler handler) {
  connection->Connect(address, std::move(handler));
}

std::error_code UvEndpoint::init(transport_con_ptr connection) {
  // Without a loop the connection gets no socket. That is not reported here; Connect then fails
  // with endpoint_unavailable.
  if (loop_ != nullptr) {
    connection->SetLoop(loop_, context_.get());
  }
  return {};
}

}  // namespace discord::websock

#include "websocket/rpc/rpc_connection.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <utility>

#include "common/process_utils.h"
#include "common/uv/receive_buffer.h"
#include "websocket/callback_guard.h"
#include "websocket/json_utils.h"

namespace discord::rpc {
Connection::Connection(std::shared_ptr<uv::ThreadedEventLoop> loop, EnvironmentLookup environment)
    : loop_(std::move(loop)),
      environment_(std::move(environment)),
      connectRequest_(std::make_unique<ConnectRequest>(this, &Connection::OnConnect)),
      writeRequest_(std::make_unique<WriteRequest>(this, &Connection::OnWrite)) {}

Connection::~Connection() {
  // Requests still held by libuv are detached: their completions only free them.
  connectRequest_.reset();
  writeRequest_.reset();
  pipe_.reset();
}

void Connection::Connect(uint64_t clientId) {
  clientId_ = clientId;
  closeCode_ = 0;
  ConnectIndex(FirstSocketIndex(environment_));
}

void Connection::ConnectIndex(int32_t index) {
  util::BlockSigpipeOnThisThread();
  ++attempt_;
  socketIndex_ = index;
  // A connect or write still in flight belongs to the socket replaced below: detach it rather
  // than start the same request twice. Closing that socket ends it without calling us.
  if (connectRequest_->IsPending()) {
    connectRequest_ = std::make_unique<ConnectRequest>(this, &Connection::OnConnect);
  }
  if (writeRequest_->IsPending()) {
    writeRequest_ = std::make_unique<WriteRequest>(this, &Connection::OnWrite);
  }
  connected_ = false;
  // The old socket is closed first: libuv reads no buffer of a closing stream, so the frames
  // can go right after.
  pipe_ = std::make_unique<uv::UvPipe>(loop_->Loop(), this, false);
  sendQueue_.clear();
  reader_.Clear();
  if (pipe_->Status() < 0) {
    OnConnect(pipe_->Status());
    return;
  }
  const std::string path = SocketPath(SocketFolder(environment_), index);
  if (path.size() >= sizeof(sockaddr_un::sun_path)) {
    // libuv would cut the name and connect to whatever socket the shorter name finds.
    OnConnect(UV_ENAMETOOLONG);
    return;
  }
  connectRequest_->PipeConnect(pipe_->Get(), path.c_str());
}

void Connection::OnConnect(int status) {
  GuardCallback("RPC connect", [&] { ConnectCompleted(status); });
}

void Connection::ConnectCompleted(int status) {
  if (status >= 0 && !PeerIsOurUser()) {
    // Someone else's socket in a shared folder: never talk to it.
    pipe_.reset();
    status = UV_EACCES;
  }
  if (status >= 0) {
    connected_ = true;
    SendHandshake();
    uv_read_start(reinterpret_cast<uv_stream_t*>(pipe_->Get()), &uv::AllocReceiveBuffer,
                  &Connection::OnReadStatic);
  } else if (status != UV_ECANCELED && socketIndex_ < kLastSocketIndex) {
    ConnectIndex(socketIndex_ + 1);
    return;
  }
  if (connectHandler) {
    connectHandler(status);
  }
}

bool Connection::PeerIsOurUser() const {
  uv_os_fd_t fd = -1;
  if (uv_fileno(reinterpret_cast<const uv_handle_t*>(pipe_->Get()), &fd) != 0) {
    return false;
  }
  ucred peer{};
  socklen_t length = sizeof(peer);
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && length == sizeof(peer) &&
         peer.uid == geteuid();
}

void Connection::SendHandshake() {
  Json::Value handshake(Json::objectValue);
  handshake["v"] = 1;
  handshake["client_id"] = DecimalText(clientId_);
  SendRpcFrame(Opcode::Handshake, handshake);
}

void Connection::SendRpcFrame(Opcode opcode, const Json::Value& value) {
  std::string text = WriteCompactJson(value);
  const FrameHeader header =
      EncodeFrameHeader(static_cast<uint32_t>(opcode), static_cast<uint32_t>(text.size()));
  sendQueue_.push_back(Frame{header, std::move(text)});
  TrySend();
}

void Connection::TrySend() {
  if (!connected_ || writeRequest_->IsPending() || sendQueue_.empty()) {
    return;
  }
  // A deque keeps the head in place while frames are appended behind it.
  Frame& frame = sendQueue_.front();
  const uv_buf_t buffers[2] = {
      uv_buf_init(reinterpret_cast<char*>(frame.header.data()), kFrameHeaderSize),
      uv_buf_init(frame.text.data(), static_cast<unsigned>(frame.text.size())),
  };
  writeRequest_->Write(reinterpret_cast<uv_stream_t*>(pipe_->Get()), buffers, 2);
}

void Connection::OnWrite(int status) {
  GuardCallback("RPC write", [&] { WriteCompleted(status); });
}

void Connection::WriteCompleted(int status) {
  const uint64_t attempt = attempt_;
  if (writeHandler) {
    writeHandler(status);
  }
  if (attempt != attempt_ || status < 0) {
    return;  // a new attempt emptied the queue, or the failed frame waits for the next write
  }
  if (!sendQueue_.empty()) {
    sendQueue_.pop_front();
  }
  TrySend();
}

void Connection::OnReadStatic(uv_stream_t* stream, ssize_t count, const uv_buf_t* buffer) {
  GuardCallback("RPC read", [&] { static_cast<Connection*>(stream->data)->OnRead(count, buffer); });
}

void Connection::OnRead(ssize_t count, const uv_buf_t* buffer) {
  const uv::ReceiveBuffer block(buffer, count);
  if (count < 0) {
    // libuv stops reading by itself only at end of stream; any other error would repeat.
    if (count != UV_EOF) {
      uv_read_stop(reinterpret_cast<uv_stream_t*>(pipe_->Get()));
    }
    EndOfLink();
    return;
  }
  if (block.Size() > 0) {
    reader_.Append(block.Data(), static_cast<size_t>(block.Size()));
    TryDecode();
  }
}

void Connection::EndOfLink() {
  connected_ = false;
  if (closeHandler) {
    closeHandler(closeCode_ >= 0 ? closeCode_ : UV_EOF);
  }
}

void Connection::TryDecode() {
  // A handler that starts a new attempt empties the reader, which ends this loop.
  while (std::optional<DecodedFrame> frame = reader_.Next()) {
    if (!frame->parsed) {
      continue;
    }
    if (frame->opcode == static_cast<uint32_t>(Opcode::Close)) {
      const Json::Value& code = JsonMember(frame->value, "code");
      if (code.isInt()) {
        closeCode_ = code.asInt();
      }
    } else if (frame->opcode == static_cast<uint32_t>(Opcode::Frame) && messageHandler) {
      messageHandler(frame->value);
    }
  }
}

}  // namespace discord::rpc

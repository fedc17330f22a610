#include "websocket/http_client_llhttp.h"

#include <algorithm>
#include <utility>

#include "websocket/sdk_logger.h"

namespace discord {
namespace {

HttpClient* ClientOf(llhttp::llhttp_t* parser) { return static_cast<HttpClient*>(parser->data); }

}  // namespace

HttpClient::HttpClient(std::shared_ptr<uv::ThreadedEventLoop> loop, int32_t timeoutMilliseconds)
    : loop_(std::move(loop)),
      timeout_(timeoutMilliseconds),
      context_(MakeClientContext()),
      timer_(loop_->Loop()) {
  timer_.SetTimeoutCallback([this] {
    if (queue_.empty()) {
      return;
    }
    DISCORD_LOG(Error, "HTTP request timed out");
    CompleteWithError("Request timed out");
  });
  llhttp::llhttp_settings_init(&settings_);
  settings_.on_header_field = &OnHeaderField;
  settings_.on_header_value = &OnHeaderValue;
  settings_.on_header_value_complete = &OnHeaderValueComplete;
  settings_.on_headers_complete = &OnHeadersComplete;
  settings_.on_body = &OnBody;
  settings_.on_message_complete = &OnMessageComplete;
  llhttp::llhttp_init(&parser_, llhttp::llhttp_type_t::HTTP_RESPONSE, &settings_);
  parser_.data = this;
}

HttpClient::~HttpClient() {
  *alive_ = false;
  // Queued requests go without their callbacks; the connection's late events find nobody.
  queue_.clear();
  CloseConnection();
  timer_.Stop();
}

void HttpClient::Send(std::unique_ptr<http::HttpRequestBase> request) {
  DISCORD_LOG(Info, "HTTP ", request->Method(), " request: ", request->Url());
  queue_.push_back(std::move(request));
  if (queue_.size() == 1) {
    SendFirst();
  }
}

void HttpClient::SendFirst() {
  const http::HttpRequestBase& request = *queue_.front();
  if (!request.HasSafeHead()) {
    CompleteWithError("Invalid request header");
    return;
  }
  head_ = request.Serialize();
  sent_ = 0;
  headers_.clear();
  body_.clear();
  headerName_.clear();
  headerValue_.clear();
  responseComplete_ = false;
  llhttp::llhttp_reset(&parser_);
  timer_.Start(static_cast<uint64_t>(std::max<int32_t>(timeout_, 0)));
  state_ = IoState::kConnecting;
  socket_ = std::make_unique<RingSocket>(loop_->Loop(), static_cast<RingSocket::Listener*>(this));
  socket_->Connect(request.Host(), request.Port());
}

bool HttpClient::OnResolved() {
  const http::HttpRequestBase& request = *queue_.front();
  if (!request.UseTls()) {
    return true;
  }
  tls_ = std::make_unique<TlsChannel>(context_.get(), socket_.get());
  if (!tls_->SetHost(request.Host())) {
    CompleteWithError("Certificate validation failed");
    return false;
  }
  return true;
}

void HttpClient::OnConnected(RingSocket::ConnectResult result) {
  switch (result) {
    case RingSocket::ConnectResult::kResolutionFailed:
      CompleteWithError("Host resolution failed");
      return;
    case RingSocket::ConnectResult::kConnectFailed:
      CompleteWithError("Connection failed");
      return;
    case RingSocket::ConnectResult::kConnected:
      state_ = tls_ != nullptr ? IoState::kHandshake : IoState::kSendHead;
      ProcessIo();
      return;
  }
}

void HttpClient::ProcessIo() {
  const http::HttpRequestBase* request = queue_.empty() ? nullptr : queue_.front().get();
  while (request != nullptr && socket_ != nullptr) {
    switch (state_) {
      case IoState::kIdle:
      case IoState::kConnecting:
        return;
      case IoState::kHandshake:
        switch (tls_->Handshake()) {
          case TlsChannel::Step::kDone:
            state_ = IoState::kSendHead;
            continue;
          case TlsChannel::Step::kWait:
            return;
          case TlsChannel::Step::kFailed:
            for (const std::string& entry : TlsChannel::TakeErrors()) {
              DISCORD_LOG(Error, "TLS Handshake Error - ", entry);
            }
            CompleteWithError("TLS Handshake Error");
            return;
        }
        return;
      case IoState::kSendHead:
        if (!SendPart(reinterpret_cast<const uint8_t*>(head_.data()), head_.size())) {
          FailIfBroken();
          return;
        }
        head_.clear();
        sent_ = 0;
        state_ = request->Body().empty() ? IoState::kReadResponse : IoState::kSendBody;
        continue;
      case IoState::kSendBody:
        if (!SendPart(request->Body().data(), request->Body().size())) {
          FailIfBroken();
          return;
        }
        state_ = IoState::kReadResponse;
        continue;
      case IoState::kReadResponse:
        ReadResponse();
        return;
    }
  }
}

bool HttpClient::SendPart(const uint8_t* bytes, size_t count) {
  if (tls_ != nullptr) {
    // TLS takes the whole piece or nothing; a refused write is retried with the same bytes.
    if (sent_ < count && tls_->Write(bytes, count) < 1) {
      return false;
    }
    sent_ = count;
    return true;
  }
  sent_ += socket_->Write(bytes + sent_, count - sent_);
  return sent_ == count;
}

void HttpClient::ReadResponse() {
  // Each pass ends when nothing more is buffered, the response is complete (the connection is
  // then gone) or the parser refused the bytes (the time-out ends the request).
  while (socket_ != nullptr && !responseComplete_ && parser_.error == llhttp::HPE_OK) {
    if (tls_ != nullptr) {
      const int read = tls_->Read(scratch_.data(), scratch_.size());
      if (read > 0) {
        if (Parse(scratch_.data(), static_cast<size_t>(read))) {
          return;
        }
        continue;
      }
      if (tls_->PeerClosed(read)) {
        Finish();
      }
      return;
    }
    const size_t read = socket_->Read(scratch_.data(), scratch_.size());
    if (read > 0) {
      if (Parse(scratch_.data(), read)) {
        return;
      }
      continue;
    }
    if (socket_->EndOfStream()) {
      Finish();
    }
    return;
  }
}

bool HttpClient::Parse(const uint8_t* bytes, size_t count) {
  llhttp::llhttp_execute(&parser_, reinterpret_cast<const char*>(bytes), count);
  if (!responseComplete_) {
    return false;
  }
  CompleteWithResponse();
  return true;
}

void HttpClient::FailIfBroken() {
  if (socket_ != nullptr && socket_->StreamError() != 0) {
    CompleteWithError("Connection lost");
  }
}

void HttpClient::Finish() {
  if (socket_->StreamError() != 0) {
    // A reset may cut a response anywhere, also one that runs to the end of the stream: none is
    // taken for whole.
    CompleteWithError("Connection lost");
    return;
  }
  // A response cut short by the peer's clean end stays incomplete; its time-out ends the
  // request.
  llhttp::llhttp_finish(&parser_);
  if (responseComplete_) {
    CompleteWithResponse();
  }
}

void HttpClient::CompleteWithResponse() {
  timer_.Stop();
  http::HttpResponse response;
  response.SetStatus(parser_.status_code);
  response.Headers() = std::exchange(headers_, {});
  response.TakeBuffer() = std::exchange(body_, {});
  Complete(std::move(response));
}

void HttpClient::CompleteWithError(const std::string& error) {
  DISCORD_LOG(Error, "HTTP request failed: ", error);
  timer_.Stop();
  http::HttpResponse response = http::HttpResponse::Failure(error);
  response.Headers() = std::exchange(headers_, {});
  body_.clear();
  headerName_.clear();
  headerValue_.clear();
  Complete(std::move(response));
}

void HttpClient::Complete(http::HttpResponse response) {
  // The connection goes first: whatever else arrives on it is never read.
  CloseConnection();
  state_ = IoState::kIdle;
  head_.clear();
  // The request stays first in the queue while its callback runs, so that a request handed over
  // from the callback waits its turn. The callback may also destroy this client.
  std::unique_ptr<http::HttpRequestBase> request = std::move(queue_.front());
  const std::shared_ptr<bool> alive = alive_;
  request->Complete(std::move(response));
  if (!*alive) {
    return;
  }
  queue_.pop_front();
  if (!queue_.empty()) {
    SendFirst();
  }
}

void HttpClient::CloseConnection() {
  tls_.reset();
  socket_.reset();
}

int HttpClient::OnHeaderField(llhttp::llhttp_t* parser, const char* at, size_t length) {
  ClientOf(parser)->headerName_.append(at, length);
  return 0;
}

int HttpClient::OnHeaderValue(llhttp::llhttp_t* parser, const char* at, size_t length) {
  ClientOf(parser)->headerValue_.append(at, length);
  return 0;
}

int HttpClient::OnHeaderValueComplete(llhttp::llhttp_t* parser) {
  HttpClient* self = ClientOf(parser);
  // The first value of a repeated name stays; names keep the case they arrived in.
  self->headers_.try_emplace(std::move(self->headerName_), std::move(self->headerValue_));
  self->headerName_.clear();
  self->headerValue_.clear();
  return 0;
}

int HttpClient::OnHeadersComplete(llhttp::llhttp_t* parser) {
  HttpClient* self = ClientOf(parser);
  self->headerName_.clear();
  self->headerValue_.clear();
  // One allocation for an announced body; a larger announcement is not taken on trust.
  constexpr uint64_t kLargestReservation = 8 << 20;
  if (parser->content_length != UINT64_MAX) {
    self->body_.reserve(static_cast<size_t>(std::min(parser->content_length, kLargestReservation)));
  }
  return 0;
}

int HttpClient::OnBody(llhttp::llhttp_t* parser, const char* at, size_t length) {
  std::vector<uint8_t>& body = ClientOf(parser)->body_;
  if (length > kMaxBodyBytes - body.size()) {
    return -1;
  }
  body.insert(body.end(), at, at + length);
  return 0;
}

int HttpClient::OnMessageComplete(llhttp::llhttp_t* parser) {
  HttpClient* self = ClientOf(parser);
  if (parser->status_code >= 100 && parser->status_code < 200 && parser->status_code != 101) {
    // An interim answer ("100 Continue", "103 Early Hints"): the response follows on the same
    // stream, and only its headers count.
    self->headers_.clear();
    self->body_.clear();
    return 0;
  }
  // The request is completed once the parser has returned; pausing it keeps the bytes that
  // follow this response from ever being parsed.
  self->responseComplete_ = true;
  return llhttp::HPE_PAUSED;
}

}  // namespace discord

#include "websocket/websocket_client_websocketpp.h"

#include <utility>

#include "websocket/sdk_logger.h"

namespace discord {

WebSocketConnection::WebSocketConnection(Endpoint::connection_ptr connection)
    : connection_(std::move(connection)) {
  InstallHandlers();
}

WebSocketConnection::~WebSocketConnection() {
  if (connection_ == nullptr) {
    return;
  }
  connection_->set_message_handler(nullptr);
  connection_->set_open_handler(nullptr);
  connection_->set_close_handler(nullptr);
  connection_->set_fail_handler(nullptr);
  const websocketpp::session::state::value state = connection_->get_state();
  if (state == websocketpp::session::state::connecting ||
      state == websocketpp::session::state::open) {
    // Nobody listens any more: end the transport rather than leave a socket behind.
    connection_->terminate(std::error_code());
  }
}

void WebSocketConnection::InstallHandlers() {
  if (connection_ == nullptr) {
    return;
  }
  // Plain pointers: the destructor takes every handler off before this object goes. Each
  // handler holds the connection while its listeners run: a listener that drops it would
  // otherwise free the event, and itself, while they are still being called.
  connection_->set_message_handler(
      [this](websocketpp::connection_hdl, Endpoint::message_ptr message) {
        const std::shared_ptr<WebSocketConnection> keep = weak_from_this().lock();
        switch (message->get_opcode()) {
          case websocketpp::frame::opcode::text:
            onMessage(message->get_payload());
            break;
          case websocketpp::frame::opcode::binary: {
            const std::string& payload = message->get_payload();
            OwnedData copy(reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
            onBinaryMessage(copy);
            break;
          }
          default:
            break;
        }
      });
  connection_->set_open_handler([this](websocketpp::connection_hdl) {
    const std::shared_ptr<WebSocketConnection> keep = weak_from_this().lock();
    onOpen();
  });
  connection_->set_close_handler([this](websocketpp::connection_hdl) {
    const std::shared_ptr<WebSocketConnection> keep = weak_from_this().lock();
    FireClose();
  });
  connection_->set_fail_handler([this](websocketpp::connection_hdl) {
    const std::shared_ptr<WebSocketConnection> keep = weak_from_this().lock();
    OnFailed();
  });
}

void WebSocketConnection::OnFailed() {
  onFail();
  FireClose();
}

std::error_code WebSocketConnection::SendImpl(std::string_view text) {
  if (connection_ == nullptr) {
    return websocketpp::error::make_error_code(websocketpp::error::invalid_state);
  }
  return connection_->send(text.data(), text.size(), websocketpp::frame::opcode::text);
}

std::error_code WebSocketConnection::SendBinaryImpl(OwnedData data) {
  if (connection_ == nullptr) {
    return websocketpp::error::make_error_code(websocketpp::error::invalid_state);
  }
  return connection_->send(data.data.get(), data.size, websocketpp::frame::opcode::binary);
}

void WebSocketConnection::CloseImpl(std::string_view reason, std::optional<uint16_t> code) {
  if (connection_ == nullptr) {
    return;
  }
  const uint16_t closeCode = code.value_or(websocketpp::close::status::normal);
  std::string cut(reason.substr(0, reason.find('\0')));
  if (connection_->get_state() == websocketpp::session::state::connecting) {
    // websocketpp refuses to close a connection that has not opened, and its connect may go on
    // for seconds (an address that never answers) while the owner waits to hear of the end.
    connection_->dispatch([weak = weak_from_this(), closeCode, cut = std::move(cut)] {
      if (const std::shared_ptr<WebSocketConnection> self = weak.lock()) {
        self->EndBeforeOpen(closeCode, cut);
      }
    });
    return;
  }
  std::error_code ignored;
  connection_->close(closeCode, cut, ignored);
}

void WebSocketConnection::EndBeforeOpen(uint16_t code, const std::string& reason) {
  switch (connection_->get_state()) {
    case websocketpp::session::state::connecting:
      closedBeforeOpen_ = code;
      // Fails the connection at once: its fail and close handlers run inside the call.
      connection_->terminate(
          websocketpp::error::make_error_code(websocketpp::error::operation_canceled));
      return;
    case websocketpp::session::state::open: {
      // It opened meanwhile: the close goes out as asked.
      std::error_code ignored;
      connection_->close(code, reason, ignored);
      return;
    }
    default:
      return;
  }
}

WebSocketState WebSocketConnection::stateImpl() const {
  if (connection_ == nullptr) {
    return WebSocketState::Closed;
  }
  switch (connection_->get_state()) {
    case websocketpp::session::state::connecting:
      return WebSocketState::Connecting;
    case websocketpp::session::state::open:
      return WebSocketState::Open;
    case websocketpp::session::state::closing:
      return WebSocketState::Closing;
    default:
      return WebSocketState::Closed;
  }
}

uint16_t WebSocketConnection::remoteCloseCodeImpl() const {
  if (connection_ == nullptr) {
    return websocketpp::close::status::abnormal_close;
  }
  if (closedBeforeOpen_) {
    // Ended as its owner asked, not abnormally, though no close frame was exchanged.
    return *closedBeforeOpen_;
  }
  return connection_->get_remote_close_code();
}

WebSocketClient::WebSocketClient(std::shared_ptr<uv::ThreadedEventLoop> loop)
    : loop_(std::move(loop)), httpClient_(loop_, kDefaultHttpTimeoutMilliseconds) {
  endpoint_.set_user_agent(kUserAgent);
  endpoint_.set_access_channels(websocketpp::log::alevel::fail);
  endpoint_.set_error_channels(websocketpp::log::elevel::fatal);
  endpoint_.SetLoop(loop_);
}

WebSocketClient::~WebSocketClient() = default;

std::shared_ptr<WebSocketConnection> WebSocketClient::CreateConnectionImpl(const std::string& url,
                                                                           bool) {
  std::error_code error;
  WebSocketConnection::Endpoint::connection_ptr connection = endpoint_.get_connection(url, error);
  if (error) {
    DISCORD_LOG(Error, "websocketpp: cannot connect to this address: ", error.message());
    connection = nullptr;
  }
  return std::make_shared<WebSocketConnection>(std::move(connection));
}

void WebSocketClient::ConnectImpl(const std::shared_ptr<WebSocketConnection>& connection) {
  if (connection->connection_ == nullptr) {
    // An address websocketpp refused fails like any other connection that never opens, in a
    // later task so that the caller's listeners are in place.
    loop_->PerformAsync(
        [weak = std::weak_ptr<WebSocketConnection>(connection)] {
          if (std::shared_ptr<WebSocketConnection> alive = weak.lock()) {
            alive->OnFailed();
          }
        },
        "dispatch");
    return;
  }
  endpoint_.connect(connection->connection_);
}

void WebSocketClient::ExecuteHttpRequestImpl(std::unique_ptr<http::HttpRequestBase> request) {
  const int32_t timeout = httpTimeout_.load();
  DISCORD_LOG(Verbose, "Setting timeout to ", timeout, " milliseconds\n");
  httpClient_.SetTimeout(timeout);
  httpClient_.Send(std::move(request));
}

}  // namespace discord

#include "websocket/gateway_socket.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <random>
#include <utility>

#include "common/string_utils.h"
#include "websocket/client_identity.h"
#include "websocket/json_utils.h"
#include "websocket/sdk_logger.h"
#include "websocket/service_addresses.h"
#include "websocket/state/user.h"
#include "websocket/websocket_client_websocketpp.h"

namespace discord {
namespace {

constexpr size_t kLoggedBodyBytes = 1000;

void Wipe(std::string& text) {
  if (!text.empty()) {
    OPENSSL_cleanse(text.data(), text.size());
  }
  text.clear();
}

std::string ConnectionAddress(const std::shared_ptr<WebSocketConnection>& connection) {
  return UintptrToString(reinterpret_cast<uintptr_t>(connection.get()));
}

// Appends `text` as a JSON string. Written by hand so that the token never sits in a buffer that
// is freed without being wiped.
void AppendQuoted(std::string& out, const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += c;
    }
  }
  out += '"';
}

// {"d":<data with "token" added as its last member>,"op":<op>}. Every other member of the data
// sorts before "token", so the text keeps the wire order.
std::string PayloadWithToken(int op, const Json::Value& data, const std::string& token) {
  std::string text = "{\"d\":";
  std::string body = WriteGatewayPayload(data);
  body.pop_back();  // the data's closing brace
  text.reserve(body.size() + token.size() + 32);
  text += body;
  if (body.size() > 1) {
    text += ',';
  }
  text += "\"token\":";
  AppendQuoted(text, token);
  text += "},\"op\":";
  text += std::to_string(op);
  text += '}';
  return text;
}

std::optional<uint64_t> ParseDecimalId(const Json::Value& value) {
  if (!value.isString()) {
    return std::nullopt;
  }
  const std::string text = value.asString();
  uint64_t id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return id;
}

// The current user of a READY as the users store reads it. Without one there is nobody to be
// signed in as, so the READY starts no session.
bool NamesItsUser(const Json::Value& ready) {
  User user;
  user.FromJson(JsonMember(ready, "user"), false);
  return user.id != 0;
}

// A uniform wait in [minimum, maximum] ms. Should the generator fail, the shortest wait.
uint64_t RandomWait(uint64_t minimum, uint64_t maximum) {
  uint32_t random = 0;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&random), sizeof(random)) != 1) {
    random = 0;
  }
  return minimum + random % (maximum - minimum + 1);
}

}  // namespace

bool GatewaySocket::IsSecureUrl(std::string_view url) { return url.starts_with("wss://"); }

GatewaySocket::GatewaySocket(std::shared_ptr<uv::ThreadedEventLoop> loop,
                             std::shared_ptr<ApiClient> apiClient, std::shared_ptr<LoopClock> clock)
    : apiClient_(std::move(apiClient)),
      loop_(std::move(loop)),
      clock_(clock ? std::move(clock) : CreateUvLoopClock(loop_->Loop())),
      heartbeatTimer_(clock_->CreateTimer()),
      reconnectTimer_(clock_->CreateTimer()),
      helloTimer_(clock_->CreateTimer()),
      invalidSessionTimer_(clock_->CreateTimer()),
      sessionStartTimer_(clock_->CreateTimer()),
      featureFlags_(std::make_shared<state::FeatureFlags>(loop_)) {}

GatewaySocket::~GatewaySocket() {
  CleanupWebSocket(std::nullopt);
  Wipe(token_);
  Wipe(nonce_);
}

void GatewaySocket::Init() {
  // The stores (users, guilds, messages, own presence) are created here as they are added, each
  // attached with SetGatewayModule under its module name.
}

void GatewaySocket::SetGatewayModule(std::string_view name, std::shared_ptr<GatewayModule> module) {
  modules_[std::string(name)] = std::move(module);
}

void GatewaySocket::Connect(std::shared_ptr<WebSocketClient> client, std::string gatewayUrl,
                            std::string token, std::string nonce) {
  client_ = std::move(client);
  gatewayUrl_ = std::move(gatewayUrl);
  SetToken(std::move(token));
  Wipe(nonce_);
  nonce_ = std::move(nonce);
  DISCORD_LOG(Info, "GatewaySocket: gateway socket url: ", gatewayUrl_);
  CreateWebSocket();
}

std::string GatewaySocket::ConnectionUrl() const {
  std::string url = resumeUrl_.empty() ? gatewayUrl_ : resumeUrl_;
  while (!url.empty() && url.back() == '/') {
    url.pop_back();
  }
  return url + "/?v=9&encoding=json";
}

void GatewaySocket::CreateWebSocket() {
  const std::string url = ConnectionUrl();
  reconnectTimer_->Stop();
  if (!client_) {
    return;
  }
  if (!IsSecureUrl(url)) {
    // IDENTIFY carries the token: it never goes where an eavesdropper could read it.
    DISCORD_LOG(Error, "GatewaySocket: refusing to connect to ", url,
                ": only wss:// addresses are used");
    Disconnect(kRefusedAddressCloseCode);
    return;
  }
  onResumeAddress_ = !resumeUrl_.empty();
  helloReceived_ = false;
  awaitedStart_ = AwaitedStart::Nothing;
  connection_ = client_->CreateConnectionImpl(url, false);
  DISCORD_LOG(Info, "GatewaySocket: connecting: connection_ is ", ConnectionAddress(connection_));
  const std::weak_ptr<GatewaySocket> weak = weak_from_this();
  messageListener_ = connection_->onMessage.Connect([weak](const std::string& text) {
    if (auto self = weak.lock()) self->OnMessage(text);
  });
  openListener_ = connection_->onOpen.Connect([weak] {
    if (auto self = weak.lock()) self->OnOpen();
  });
  closeListener_ = connection_->onClose.Connect([weak] {
    if (auto self = weak.lock()) self->HandleClose();
  });
  failListener_ = connection_->onFail.Connect([weak] {
    if (auto self = weak.lock()) self->OnError();
  });
  client_->ConnectImpl(connection_);
}

void GatewaySocket::OnOpen() {
  if (forceClosed_) {
    // Close came while the connection was still opening, when the transport cannot close it
    // yet: close it now, and the close event ends the session.
    connection_->Close("");
    return;
  }
  if (connectedCallback_) {
    connectedCallback_();
  }
  // The attempts go on counting until a session has lived: a service that accepts connections
  // but never lets a session live is retried with the growing back-off, not every second.
  reportReconnecting_ = true;
  const std::weak_ptr<GatewaySocket> weak = weak_from_this();
  helloTimer_->Start(
      [weak] {
        if (auto self = weak.lock()) self->OnHelloDeadline();
      },
      kHelloDeadlineMilliseconds, 0);
}

void GatewaySocket::OnHelloDeadline() {
  DISCORD_LOG(Error, "GatewaySocket: no HELLO within ", kHelloDeadlineMilliseconds,
              " ms for connection_ ", ConnectionAddress(connection_));
  InitiateReconnect();
}

void GatewaySocket::AwaitSessionStart(bool resumed) {
  awaitedStart_ = resumed ? AwaitedStart::Resumed : AwaitedStart::Ready;
  sessionStartTimer_->Stop();
  const std::weak_ptr<GatewaySocket> weak = weak_from_this();
  sessionStartTimer_->Start(
      [weak] {
        if (auto self = weak.lock()) self->OnSessionStartDeadline();
      },
      kSessionStartDeadlineMilliseconds, 0);
}

void GatewaySocket::OnSessionStartDeadline() {
  DISCORD_LOG(Error, "GatewaySocket: no session started within ", kSessionStartDeadlineMilliseconds,
              " ms for connection_ ", ConnectionAddress(connection_));
  FailSessionStart();
}

void GatewaySocket::SessionStarted() {
  sessionStartTimer_->Stop();
  awaitedStart_ = AwaitedStart::Nothing;
  sessionStartedAt_ = clock_->Now();
}

void GatewaySocket::FailSessionStart() {
  // A resume the service would not answer, or answered with something unreadable (a replayed
  // event, say), would go the same way on every attempt: a fresh identify has a chance.
  if (awaitedStart_ == AwaitedStart::Resumed) {
    identifyNext_ = true;
  }
  InitiateReconnect();
}

void GatewaySocket::ReportReady() {
  reportedReady_ = true;
  reportReconnecting_ = true;
  if (readyCallback_) {
    readyCallback_();
  }
}

void GatewaySocket::OnError() {
  DISCORD_LOG(Error, "GatewaySocket: handling error for connection_ ",
              ConnectionAddress(connection_));
  resumeUrl_.clear();
}

void GatewaySocket::HandleClose() {
  const CloseCode code = connection_ ? connection_->RemoteCloseCode() : CloseCode{1006};
  DISCORD_LOG(Info, "GatewaySocket: handling close(", code, ", forceClosed_=", forceClosed_ ? 1 : 0,
              ") for connection_ ", ConnectionAddress(connection_));
  const bool ends = std::find(kNonReconnectCloseCodes.begin(), kNonReconnectCloseCodes.end(),
                              code) != kNonReconnectCloseCodes.end();
  if (!forceClosed_ && !ends) {
    InitiateReconnect();
    return;
  }
  CleanupWebSocket(std::nullopt);
  Disconnect(code);
}

void GatewaySocket::InitiateReconnect() {
  if (onResumeAddress_ && !helloReceived_) {
    // The resume host could not be reached (its addresses refuse or drop what is sent to them,
    // or it never says HELLO), so the session it holds is out of reach too.
    DISCORD_LOG(Warning, "GatewaySocket: resume address unreachable; identifying on the gateway");
    resumeUrl_.clear();
    identifyNext_ = true;
  }
  onResumeAddress_ = false;
  CleanupWebSocket(kReconnectCloseCode);
  EndSession();
  const uint64_t delay = ReconnectDelay();
  DISCORD_LOG(Info, "GatewaySocket: attempting reconnect after ", delay);
  reconnectTimer_->Stop();
  const std::weak_ptr<GatewaySocket> weak = weak_from_this();
  reconnectTimer_->Start(
      [weak] {
        if (auto self = weak.lock()) {
          DISCORD_LOG(Info, "GatewaySocket: attempting reconnect ");
          self->CreateWebSocket();
        }
      },
      delay, 0);
  if (reconnectingCallback_ && std::exchange(reportReconnecting_, false)) {
    reconnectingCallback_();
  }
  reconnectAttempts_ = std::min(reconnectAttempts_ + 1, kMaximumReconnectAttempts);
}

uint64_t GatewaySocket::ReconnectDelay() const {
  return std::min(kFirstReconnectDelayMilliseconds << std::min(reconnectAttempts_, 4),
                  kMaximumReconnectDelayMilliseconds);
}

void GatewaySocket::EndSession() {
  // Only a session that lived shows the service willing: one that ends as it starts (closed
  // right after READY, a heartbeat lapse at once, INVALID_SESSION) counts as a failed attempt.
  if (sessionStartedAt_ && clock_->Now() - *sessionStartedAt_ >= kSessionLivedMilliseconds) {
    reconnectAttempts_ = 0;
  }
  sessionStartedAt_.reset();
  reportedReady_ = false;
}

void GatewaySocket::CleanupWebSocket(std::optional<CloseCode> code) {
  DISCORD_LOG(Info, "GatewaySocket: cleanup for connection_ ", ConnectionAddress(connection_));
  StopTimers();
  if (connection_) {
    DISCORD_LOG(Info, "GatewaySocket: disconnecting handlers");
    connection_->onMessage.Disconnect(std::exchange(messageListener_, -1));
    connection_->onOpen.Disconnect(std::exchange(openListener_, -1));
    connection_->onClose.Disconnect(std::exchange(closeListener_, -1));
    connection_->onFail.Disconnect(std::exchange(failListener_, -1));
    if (code) {
      connection_->Close("", *code);
    }
  }
  connection_.reset();
}

void GatewaySocket::Close() {
  DISCORD_LOG(Info, "GatewaySocket: force closing");
  StopTimers();
  forceClosed_ = true;
  if (!connection_) {
    Disconnect(kClosedWithoutConnection);
    return;
  }
  const WebSocketState state = connection_->State();
  DISCORD_LOG(Info, "GatewaySocket: websocket connection state is ", static_cast<int32_t>(state));
  switch (state) {
    case WebSocketState::Open:
    case WebSocketState::Connecting:
      DISCORD_LOG(Info, "GatewaySocket: closing websocket connection");
      connection_->Close("");
      DISCORD_LOG(Info, "GatewaySocket: websocket connection is closed");
      return;
    case WebSocketState::Closing:
      return;
    case WebSocketState::Closed:
      Disconnect(kClosedWithoutConnection);
      return;
  }
}

void GatewaySocket::Disconnect(CloseCode code) {
  StopTimers();
  if (closeCallback_) {
    DISCORD_LOG(Info, "GatewaySocket: execute close callback with code: ", code);
    closeCallback_(code);
  } else {
    DISCORD_LOG(Warning, "GatewaySocket: no closeCallback_ set");
  }
}

void GatewaySocket::StopTimers() {
  heartbeatTimer_->Stop();
  reconnectTimer_->Stop();
  helloTimer_->Stop();
  invalidSessionTimer_->Stop();
  sessionStartTimer_->Stop();
}

void GatewaySocket::SetToken(std::string token) {
  Wipe(token_);
  token_ = std::move(token);
  Wipe(token);
}

void GatewaySocket::UpdateToken(std::string token) {
  SetToken(std::move(token));
  if (tokenUpdatedCallback_ && !token_.empty()) {
    tokenUpdatedCallback_(token_);
  }
}

void GatewaySocket::OnMessage(const std::string& text) {
  // A handler may end the session and make the client let go of this socket.
  const std::shared_ptr<GatewaySocket> self = weak_from_this().lock();
  std::optional<GatewayPayload> payload = ReadGatewayPayload(text);
  if (!payload) {
    DISCORD_LOG(Info, "Failed to parse gateway payload ", text);
    if (awaitedStart_ != AwaitedStart::Nothing) {
      // Most likely the READY or RESUMED itself: waiting on would only run to the deadline.
      DISCORD_LOG(Error,
                  "GatewaySocket: unreadable frame before the session; dropping connection_ ",
                  ConnectionAddress(connection_));
      FailSessionStart();
    }
    return;
  }
  if (payload->sequence) {
    lastSequence_ = *payload->sequence;
  }
  if (!payload->opcode) {
    DISCORD_LOG(Info, "Invalid gateway JSON payload ", text);
    return;
  }
  switch (*payload->opcode) {
    case static_cast<int64_t>(GatewayOpcode::Dispatch):
      OnDispatch(payload->eventName, payload->Data(), text);
      if (payload->testAckId) {
        SendTestAck(*payload->testAckId);
      }
      return;
    case static_cast<int64_t>(GatewayOpcode::Heartbeat):
      Heartbeat();
      return;
    case static_cast<int64_t>(GatewayOpcode::InvalidSession):
      OnInvalidSession(payload->Data());
      return;
    case static_cast<int64_t>(GatewayOpcode::Hello):
      OnHello(payload->Data());
      return;
    case static_cast<int64_t>(GatewayOpcode::HeartbeatAck):
      lastAcknowledgement_ = clock_->Now();
      heartbeatAcknowledged_ = true;
      return;
    default:
      DISCORD_LOG(Info, "unhandled opcode ", *payload->opcode);
      return;
  }
}

void GatewaySocket::OnDispatch(const std::string& name, const Json::Value& data,
                               const std::string& raw) {
  if (LogSeverityWanted(LoggingSeverity::Verbose)) {
    DISCORD_LOG(Verbose, "Dispatch: ", name,
                " Body: ", util::TrimWhitespace(std::string_view(raw).substr(0, kLoggedBodyBytes)));
  } else {
    DISCORD_LOG(Info, "Dispatch: ", name);
  }
  if (name == "READY") {
    if (!NamesItsUser(data)) {
      // None of it is taken: no store learns a user 0, and the client never becomes ready as
      // nobody.
      DISCORD_LOG(Error, "GatewaySocket: READY without a readable user; dropping connection_ ",
                  ConnectionAddress(connection_));
      FailSessionStart();
      return;
    }
    SessionStarted();
    identifyNext_ = false;
    featureFlags_->ParseFlags(data);
    RegisterGatewayEvents();
  } else if (name == "RESUMED") {
    if (awaitedStart_ != AwaitedStart::Resumed) {
      // Nothing was resumed: a client that became ready here would be ready as nobody.
      DISCORD_LOG(Error, "GatewaySocket: RESUMED without a resume; dropping connection_ ",
                  ConnectionAddress(connection_));
      FailSessionStart();
      return;
    }
    SessionStarted();
    DISCORD_LOG(Info, "Resume completed, new seq=", lastSequence_);
    ReportReady();
  }
  const auto found = handlers_.find(name);
  if (found == handlers_.end()) {
    return;
  }
  // A copy: a handler may end the session, and nothing may change the list under the loop.
  const std::vector<GatewayEventHandler> handlers = found->second;
  for (const GatewayEventHandler& handler : handlers) {
    handler(data);
  }
}

void GatewaySocket::OnHello(const Json::Value& data) {
  helloReceived_ = true;
  const std::optional<int64_t> announced = JsonAsInt64(JsonMember(data, "heartbeat_interval"));
  if (!announced || *announced <= 0 || *announced > std::numeric_limits<int32_t>::max()) {
    // Without a period there is no heartbeat, and the service would drop the session unseen.
    DISCORD_LOG(Error, "GatewaySocket: HELLO without a usable heartbeat_interval");
    InitiateReconnect();
    return;
  }
  const int64_t interval = std::max(*announced, kMinimumHeartbeatIntervalMilliseconds);
  if (interval != *announced) {
    DISCORD_LOG(Warning, "GatewaySocket: HELLO heartbeat_interval ", *announced, " ms raised to ",
                interval, " ms");
  }
  // The same interval always gives the same first tick: a fresh generator with seed 1.
  std::minstd_rand generator(1);
  std::uniform_int_distribution<int32_t> jitter(0, static_cast<int32_t>(interval));
  const auto delay = static_cast<uint64_t>(jitter(generator));
  helloTimer_->Stop();
  heartbeatAcknowledged_ = true;
  heartbeatTimer_->Stop();
  const std::weak_ptr<GatewaySocket> weak = weak_from_this();
  heartbeatTimer_->Start(
      [weak] {
        if (auto self = weak.lock()) self->OnHeartbeatTick();
      },
      delay, static_cast<uint64_t>(interval));
  IdentifyOrResume();
}

void GatewaySocket::IdentifyOrResume() {
  const uint64_t now = clock_->Now();
  if (sessionId_.empty() || identifyNext_ ||
      (lastAcknowledgement_ && now - *lastAcknowledgement_ > kResumeWindowMilliseconds)) {
    Identify();
  } else {
    Resume();
  }
  lastAcknowledgement_ = now;
}

void GatewaySocket::OnInvalidSession(const Json::Value& data) {
  const bool canResume = data.isBool() && data.asBool();
  DISCORD_LOG(Info, "GatewaySocket: INVALID_SESSION (canResume=", canResume ? "true" : "false",
              ")");
  // A refusal answered at once lets a service that refuses everything draw an identify per
  // round trip, each carrying the token. Each refusal counts as a failed attempt, and a further
  // one before its answer only puts the answer off.
  sessionStartTimer_->Stop();
  awaitedStart_ = AwaitedStart::Nothing;
  // The session is gone: the client must not go on saying it is ready while another is sought.
  const bool wasReady = reportedReady_;
  EndSession();
  if (wasReady && reconnectingCallback_) {
    reportReconnecting_ = false;
    reconnectingCallback_();
  }
  uint64_t wait =
      RandomWait(kInvalidSessionMinimumWaitMilliseconds, kInvalidSessionMaximumWaitMilliseconds);
  if (reconnectAttempts_ > 0) {
    wait += ReconnectDelay();
  }
  reconnectAttempts_ = std::min(reconnectAttempts_ + 1, kMaximumReconnectAttempts);
  DISCORD_LOG(Info, "GatewaySocket: answering INVALID_SESSION after ", wait);
  const std::weak_ptr<GatewaySocket> weak = weak_from_this();
  invalidSessionTimer_->Start(
      [weak, canResume] {
        if (auto self = weak.lock()) {
          if (canResume) {
            self->IdentifyOrResume();
          } else {
            self->Identify();
          }
        }
      },
      wait, 0);
}

void GatewaySocket::OnHeartbeatTick() {
  if (heartbeatAcknowledged_) {
    heartbeatAcknowledged_ = false;
    Heartbeat();
    return;
  }
  DISCORD_LOG(Info, "GatewaySocket: cleaning up after heartbeat lapse for connection_ ",
              ConnectionAddress(connection_));
  InitiateReconnect();
}

void GatewaySocket::Heartbeat() {
  Json::Value payload(Json::objectValue);
  payload["op"] = static_cast<int32_t>(GatewayOpcode::Heartbeat);
  payload["d"] = Json::Int64(lastSequence_);
  SendMessage(payload);
}

void GatewaySocket::Identify() {
  Json::Value properties = GetSuperProperties();
  properties["device"] = "console";
  if (!nonce_.empty()) {
    properties["nonce"] = nonce_;
    Wipe(nonce_);
  }
  Json::Value data(Json::objectValue);
  data["capabilities"] = Json::Int64(kCapabilities);
  data["intents"] = Json::Int64(kIntents);
  data["properties"] = std::move(properties);
  std::string text = PayloadWithToken(static_cast<int>(GatewayOpcode::Identify), data, token_);
  SendText(text);
  AwaitSessionStart(false);
}

void GatewaySocket::Resume() {
  DISCORD_LOG(Info, "GatewaySocket: attempting resume with seq=", lastSequence_);
  Json::Value data(Json::objectValue);
  data["seq"] = Json::Int64(lastSequence_);
  data["session_id"] = sessionId_;
  std::string text = PayloadWithToken(static_cast<int>(GatewayOpcode::Resume), data, token_);
  SendText(text);
  AwaitSessionStart(true);
}

void GatewaySocket::SendTestAck(int32_t id) {
  Json::Value payload(Json::objectValue);
  payload["op"] = static_cast<int32_t>(GatewayOpcode::TestAck);
  payload["d"] = id;
  SendMessage(payload);
}

void GatewaySocket::SendMessage(const Json::Value& payload) {
  std::string text = WriteGatewayPayload(payload);
  SendText(text);
}

void GatewaySocket::SendText(std::string& text) {
  if (connection_ && connection_->State() == WebSocketState::Open) {
    DISCORD_LOG(Info, "sending - ", text);
    connection_->Send(text);
  } else {
    DISCORD_LOG(Info, "not sending because disconnected - ", text);
  }
  Wipe(text);
}

void GatewaySocket::RegisterGatewayEvents() {
  handlers_.clear();
  for (const std::string_view module : kGatewayModuleOrder) {
    GatewayEventHandlers list;
    if (module == "GatewaySocket") {
      list = GetGatewayEventHandlers();
    } else if (const auto found = modules_.find(std::string(module));
               found != modules_.end() && found->second) {
      list = found->second->GetGatewayEventHandlers();
    }
    for (auto& [event, handler] : list) {
      if (!featureFlags_->IsGatewayEventDisabled(module, event)) {
        handlers_[event].push_back(std::move(handler));
      }
    }
  }
}

GatewayEventHandlers GatewaySocket::GetGatewayEventHandlers() {
  const std::weak_ptr<GatewaySocket> weak = weak_from_this();
  GatewayEventHandlers handlers;
  handlers.emplace_back("READY", [weak](const Json::Value& data) {
    if (auto self = weak.lock()) self->OnReady(data);
  });
  handlers.emplace_back("READY_SUPPLEMENTAL", [weak](const Json::Value& data) {
    if (auto self = weak.lock()) self->OnReadySupplemental(data);
  });
  handlers.emplace_back("REMOTE_COMMAND", [](const Json::Value&) {});
  return handlers;
}

void GatewaySocket::OnReady(const Json::Value& data) {
  sessionId_ = JsonAsText(JsonMember(data, "session_id")).value_or("");
  const Json::Value& application = JsonMember(data, "application");
  if (application.isObject()) {
    const Json::Value& id = JsonMember(application, "id");
    const Json::Value& parent = JsonMember(application, "parent_id");
    const std::optional<uint64_t> applicationId = ParseDecimalId(id);
    const std::optional<uint64_t> parentId = ParseDecimalId(parent);
    if ((application.isMember("id") && !applicationId) ||
        (application.isMember("parent_id") && !parentId)) {
      DISCORD_LOG(Error, "GatewaySocket: READY application ids are not decimal text");
      return;
    }
    if (applicationId) applicationId_.store(*applicationId);
    if (parentId) parentApplicationId_.store(*parentId);
  }
  if (tokenUpdatedCallback_ && !token_.empty()) {
    tokenUpdatedCallback_(token_);
  }
  const std::string url = JsonAsText(JsonMember(data, "resume_gateway_url")).value_or("");
  if (!url.empty() && JsonMember(data, "resume_gateway_url").isString()) {
    resumeUrl_ = SubstituteGatewayHost(url, CurrentServiceAddresses());
    if (!IsSecureUrl(resumeUrl_)) {
      DISCORD_LOG(Warning, "GatewaySocket: ignoring a resume address that is not wss://");
      resumeUrl_.clear();
    }
  }
}

void GatewaySocket::OnReadySupplemental(const Json::Value&) { ReportReady(); }

}  // namespace discord

#include "discord_fake/discord_fake.h"

#include <utility>

#include "discord_fake/ready_payloads.h"
#include "websocket/json_utils.h"

namespace discord_fake {
namespace {

using namespace std::chrono_literals;

constexpr const char* kApiPrefix = "/api/v9";

std::string wire(const Json::Value& value) {
  std::string text = discord::WriteCompactJson(value);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

HttpReply reply_with(int status, std::string body) {
  HttpReply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

HttpReply json_reply(const Json::Value& body) { return reply_with(200, wire(body)); }

std::vector<std::string> segments(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 1;
  while (start <= path.size()) {
    const size_t end = path.find('/', start);
    parts.push_back(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

RecordedRequest recorded_from(const velmora_fakes::ReceivedRequest& request) {
  const std::string line = request.request_line();
  const size_t space = line.find(' ');
  RecordedRequest recorded;
  recorded.method = line.substr(0, space);
  recorded.path = line.substr(space + 1, line.find(' ', space + 1) - space - 1);
  recorded.body = request.body;
  recorded.raw = request;
  return recorded;
}

bool matches(const std::string& pattern, const std::string& path) {
  const std::vector<std::string> want = segments(pattern);
  const std::vector<std::string> got = segments(path);
  if (want.size() != got.size()) return false;
  for (size_t i = 0; i < want.size(); ++i) {
    if (want[i] != "{}" && want[i] != got[i]) return false;
    if (want[i] == "{}" && got[i].empty()) return false;
  }
  return true;
}

}  // namespace

struct DiscordFake::PendingAction {
  Action action;
  bool taken = false;
  bool done = false;
};

Json::Value RecordedRequest::json() const { return discord::ParseJson(body); }

HttpReply json_error(int status, int code, const std::string& message) {
  Json::Value body(Json::objectValue);
  body["code"] = code;
  body["message"] = message;
  return reply_with(status, wire(body));
}

HttpReply rate_limited(double retry_after_seconds) {
  Json::Value body(Json::objectValue);
  body["message"] = "You are being rate limited.";
  body["retry_after"] = retry_after_seconds;
  body["global"] = false;
  return reply_with(429, wire(body));
}

DiscordFake::DiscordFake() : DiscordFake(Options{}) {}

DiscordFake::DiscordFake(Options options) {
  ReadyContent content;
  settings_.ready = make_ready(content);
  settings_.ready_supplemental = make_ready_supplemental(content);
  install_default_routes();
  server_ = std::make_unique<velmora_fakes::ScriptedServer>(
      [this](velmora_fakes::Peer& peer) { serve(peer); }, options.identity, options.port);
}

DiscordFake::~DiscordFake() { server_.reset(); }

int DiscordFake::port() const { return server_->port(); }

std::string DiscordFake::api_base() const { return server_->base_url() + kApiPrefix; }

std::string DiscordFake::gateway_url() const { return server_->base_url(true); }

discord::ServiceAddresses DiscordFake::addresses() const {
  discord::ServiceAddresses addresses;
  addresses.apiBase = api_base();
  addresses.webBase = server_->base_url();
  addresses.cdnBase = server_->base_url();
  addresses.shortGatewayHost = "gateway.discord.test";
  addresses.replacementGatewayHost = "localhost:" + std::to_string(port());
  return addresses;
}

void DiscordFake::install_default_routes() {
  route("GET", "/gateway", [this](const RecordedRequest&) {
    Json::Value body(Json::objectValue);
    body["url"] = gateway_url();
    return json_reply(body);
  });
  route("GET", "/users/@me",
        [this](const RecordedRequest&) { return json_reply(settings_snapshot().ready["user"]); });
  route("POST", "/oauth2/token", [this](const RecordedRequest&) {
    int n = 0;
    {
      std::lock_guard lock(mutex_);
      n = ++token_counter_;
    }
    Json::Value body(Json::objectValue);
    body["access_token"] = "fake-access-" + std::to_string(n);
    body["refresh_token"] = "fake-refresh-" + std::to_string(n);
    body["token_type"] = "Bearer";
    body["expires_in"] = 604800;
    body["scope"] = "openid sdk.social_layer";
    return json_reply(body);
  });
  route("POST", "/oauth2/token/revoke", HttpReply{});
  route("GET", "/oauth2/@me", [](const RecordedRequest&) {
    Json::Value body(Json::objectValue);
    const auto expires = std::chrono::system_clock::now() + std::chrono::hours(24 * 7);
    const std::time_t seconds = std::chrono::system_clock::to_time_t(expires);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S+00:00", std::gmtime(&seconds));
    body["expires"] = text;
    body["scopes"].append("openid");
    body["scopes"].append("sdk.social_layer");
    return json_reply(body);
  });
  route("POST", "/users/{}/messages", [this](const RecordedRequest& request) {
    Json::Value body(Json::objectValue);
    {
      std::lock_guard lock(mutex_);
      body["id"] = std::to_string(next_message_id_++);
    }
    body["content"] = request.json()["content"];
    body["author"] = settings_snapshot().ready["user"];
    body["channel_id"] = "1100000000000000000";
    body["type"] = 0;
    return json_reply(body);
  });
}

void DiscordFake::route(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_.push_back(Route{method, path, std::move(handler)});
}

void DiscordFake::route(const std::string& method, const std::string& path, HttpReply reply) {
  route(method, path, [reply](const RecordedRequest&) { return reply; });
}

std::vector<RecordedRequest> DiscordFake::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::optional<RecordedRequest> DiscordFake::wait_for_request(
    const std::string& method, const std::string& route, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  std::optional<RecordedRequest> found;
  changed_.wait_for(lock, limit, [&] {
    for (const RecordedRequest& request : requests_) {
      if (request.method == method && request.route() == kApiPrefix + route) {
        found = request;
        return true;
      }
    }
    return false;
  });
  return found;
}

void DiscordFake::configure_gateway(const std::function<void(GatewaySettings& settings)>& change) {
  std::lock_guard lock(mutex_);
  change(settings_);
}

GatewaySettings DiscordFake::settings_snapshot() {
  std::lock_guard lock(mutex_);
  return settings_;
}

void DiscordFake::set_gateway_script(GatewayScript script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
}

int DiscordFake::gateway_connections() const {
  std::lock_guard lock(mutex_);
  return gateway_connections_;
}

std::vector<ReceivedFrame> DiscordFake::frames() const {
  std::lock_guard lock(mutex_);
  return frames_;
}

std::optional<ReceivedFrame> DiscordFake::wait_for_frame(
    const std::function<bool(const ReceivedFrame&)>& match, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  std::optional<ReceivedFrame> found;
  changed_.wait_for(lock, limit, [&] {
    for (const ReceivedFrame& frame : frames_) {
      if (match(frame)) {
        found = frame;
        return true;
      }
    }
    return false;
  });
  return found;
}

void DiscordFake::record(ReceivedFrame frame) {
  {
    std::lock_guard lock(mutex_);
    frames_.push_back(std::move(frame));
  }
  changed_.notify_all();
}

bool DiscordFake::act(Action action, std::chrono::milliseconds limit) {
  auto pending = std::make_shared<PendingAction>();
  pending->action = std::move(action);
  std::unique_lock lock(mutex_);
  actions_.push_back(pending);
  if (!changed_.wait_for(lock, limit, [&] { return pending->taken; })) {
    // Nobody took it: withdraw it so that a later connection does not run it unexpectedly.
    std::erase(actions_, pending);
    return false;
  }
  // Its writes are bounded by the socket's time-outs, so this wait ends.
  changed_.wait(lock, [&] { return pending->done; });
  return true;
}

void DiscordFake::run_actions(GatewayConnection& connection) {
  while (connection.open()) {
    std::shared_ptr<PendingAction> next;
    {
      std::lock_guard lock(mutex_);
      if (live_connection_ != connection.index() || actions_.empty()) return;
      next = actions_.front();
      actions_.pop_front();
      next->taken = true;
    }
    changed_.notify_all();
    next->action(connection);
    {
      std::lock_guard lock(mutex_);
      next->done = true;
    }
    changed_.notify_all();
  }
}

void DiscordFake::serve(velmora_fakes::Peer& peer) {
  velmora_fakes::ReceivedRequest request;
  if (!peer.read_request(&request)) return;
  if (request.header("Sec-WebSocket-Key").empty()) {
    serve_http(peer, std::move(request));
    return;
  }
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(recorded_from(request));
    if (settings_.refuse_upgrades > 0) {
      --settings_.refuse_upgrades;
      peer.write(velmora_fakes::http_response(503, "unavailable"));
      peer.close();
      return;
    }
  }
  changed_.notify_all();
  // Let the handshake helper read the upgrade request again.
  peer.pending().insert(0, request.raw());
  velmora_fakes::ReceivedRequest upgrade;
  if (!velmora_fakes::accept_websocket(peer, &upgrade)) return;
  int index = 0;
  GatewayScript script;
  {
    std::lock_guard lock(mutex_);
    index = gateway_connections_++;
    live_connection_ = index;
    script = script_;
  }
  changed_.notify_all();
  GatewayConnection connection(*this, peer, index);
  if (script) {
    script(connection);
  } else {
    connection.serve();
  }
  std::lock_guard lock(mutex_);
  if (live_connection_ == index) live_connection_ = -1;
}

void DiscordFake::serve_http(velmora_fakes::Peer& peer, velmora_fakes::ReceivedRequest first) {
  velmora_fakes::ReceivedRequest request = std::move(first);
  do {
    const RecordedRequest recorded = recorded_from(request);
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(recorded);
    }
    changed_.notify_all();
    const HttpReply reply = answer(recorded);
    std::string headers = reply.headers;
    if (!reply.content_type.empty()) headers += "Content-Type: " + reply.content_type + "\r\n";
    if (!peer.write(velmora_fakes::http_response(reply.status, reply.body, headers))) return;
  } while (peer.read_request(&request));
}

HttpReply DiscordFake::answer(const RecordedRequest& request) {
  const std::string path = request.route();
  const std::string prefix = kApiPrefix;
  if (path.rfind(prefix, 0) == 0) {
    const std::string route = path.substr(prefix.size());
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
        if (it->method == request.method && matches(it->path, route)) {
          handler = it->handler;
          break;
        }
      }
    }
    if (handler) return handler(request);
  }
  return json_error(404, 0, "404: Not Found");
}

}  // namespace discord_fake

// A fake of the Discord service for the tests of libvelmora and of the program: its HTTP API and
// its gateway, both over TLS on one port of 127.0.0.1.
//
//   discord_fake::DiscordFake fake;                  // starts serving at once
//   discord::SetServiceAddresses(fake.addresses());   // or run with the shipped defaults inside
//                                                     // a private network namespace (see below)
//   fake.route("POST", "/users/{}/messages", discord_fake::rate_limited(2.5));
//   fake.configure_gateway([](discord_fake::GatewaySettings& s) { s.heartbeat_interval = 500; });
//   ... drive the library ...
//   fake.wait_for_frame([](const auto& f) { return f.op() == 2; });   // the identify arrived
//   fake.act([](discord_fake::GatewayConnection& c) { c.dispatch("MESSAGE_CREATE", message); });
//   fake.act([](discord_fake::GatewayConnection& c) { c.close(4004); });
//
// HTTP API (paths under "/api/v9", matched without the query; "{}" matches one path segment).
// Built-in routes, each replaceable with route():
//   GET  /gateway               {"url": gateway_url()}
//   GET  /users/@me             the READY's "user"
//   POST /oauth2/token          access and refresh tokens ("fake-access-<n>", "fake-refresh-<n>")
//   POST /oauth2/token/revoke   200, empty object
//   GET  /oauth2/@me            {"expires": one week ahead, "scopes": [...]}
//   POST /users/{}/messages     a message object, "id" counting up from 1300000000000000000
// Anything else answers 404 {"message": "404: Not Found", "code": 0}. json_error() and
// rate_limited() make the usual failure answers. Every request is recorded.
//
// Gateway: a WebSocket upgrade of any path (recorded among the requests, method "GET"). Each
// connection runs the gateway script (by default GatewayConnection::serve: HELLO, READY and
// READY_SUPPLEMENTAL after an identify, RESUMED after a resume, an acknowledgement for every
// heartbeat), shaped by gateway() settings read when the connection starts (configure_gateway()
// changes them). act() hands work to the live connection's thread (dispatches, op 7/9, closes with
// any code, a dropped TCP connection). Every frame the client sends is recorded.
//
// Private network namespace: with Options::port 443 and the identity of discord_service_pki(),
// the fake answers for discord.com, gateway.discord.gg and cdn.discordapp.com once a hosts file
// maps them to 127.0.0.1 (tests/discord_fake/run_in_namespace.sh does that).
//
// Threads: the fake serves on threads of its own; every member may be called from any thread.
// Waits are bounded; the destructor closes every connection and joins every thread.
#pragma once

#include <json/json.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "discord_fake/gateway_connection.h"
#include "support/test_pki.h"
#include "velmora_fakes/scripted_server.h"
#include "websocket/service_addresses.h"

namespace discord_fake {

// How long the waits below give the library by default. They end as soon as what they wait for
// happens, so the bound only decides when a test gives up: generous, because a sanitizer build
// on a loaded machine can be many times slower than a quiet one.
inline constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(60);

struct HttpReply {
  int status = 200;
  std::string body = "{}";
  std::string content_type = "application/json";
  // Further header lines, each "Name: value\r\n".
  std::string headers;
};

struct RecordedRequest {
  std::string method;
  std::string path;  // as sent, query included
  std::string body;
  velmora_fakes::ReceivedRequest raw;

  // The path without its query.
  std::string route() const { return path.substr(0, path.find('?')); }
  // The body parsed as JSON (null when it is not JSON).
  Json::Value json() const;
};

// A JSON error body {"code": code, "message": message} with that status.
HttpReply json_error(int status, int code, const std::string& message);
// 429 {"message": "You are being rate limited.", "retry_after": seconds, "global": false}.
HttpReply rate_limited(double retry_after_seconds);

// What the default gateway script does; read by each connection when it starts.
struct GatewaySettings {
  int64_t heartbeat_interval = 41250;
  bool send_hello = true;
  bool acknowledge_heartbeats = true;  // false: heartbeats go unanswered
  bool answer_identify = true;         // READY, then READY_SUPPLEMENTAL
  bool answer_resume = true;           // RESUMED
  // Every identify and resume is answered with INVALID_SESSION (op 9, "d" false) instead.
  bool refuse_sessions = false;
  // Not 0: each session ends as it starts, the connection closed with this code right after
  // READY_SUPPLEMENTAL or RESUMED; op 7 (reconnect) goes first when `reconnect_before_close`.
  uint16_t close_after_start = 0;
  bool reconnect_before_close = false;
  // This many WebSocket upgrades are refused with 503 (the client's connection fails before
  // opening) before the next is accepted; counts down.
  int refuse_upgrades = 0;
  Json::Value ready;               // "d" of READY; see ready_payloads.h
  Json::Value ready_supplemental;  // "d" of READY_SUPPLEMENTAL
};

class DiscordFake {
 public:
  struct Options {
    // 0: any free port.
    int port = 0;
    test_support::CertificatePair identity = test_support::TestPki::get().localhost();
  };
  using Handler = std::function<HttpReply(const RecordedRequest& request)>;
  using GatewayScript = std::function<void(GatewayConnection& connection)>;
  using Action = std::function<void(GatewayConnection& connection)>;

  DiscordFake();
  explicit DiscordFake(Options options);
  ~DiscordFake();
  DiscordFake(const DiscordFake&) = delete;
  DiscordFake& operator=(const DiscordFake&) = delete;

  int port() const;
  // "https://localhost:<port>/api/v9" and "wss://localhost:<port>".
  std::string api_base() const;
  std::string gateway_url() const;
  // The library's settings pointing at this fake: API, web and CDN here, and a resume address
  // on "gateway.discord.test" (what the default READY names) rewritten to this fake.
  discord::ServiceAddresses addresses() const;

  // HTTP API.
  void route(const std::string& method, const std::string& path, Handler handler);
  void route(const std::string& method, const std::string& path, HttpReply reply);
  std::vector<RecordedRequest> requests() const;
  // Waits until a request of that method and route arrived; the first such request.
  std::optional<RecordedRequest> wait_for_request(
      const std::string& method, const std::string& route,
      std::chrono::milliseconds limit = kPatience) const;

  // Gateway. Settings take effect for connections that start afterwards.
  void configure_gateway(const std::function<void(GatewaySettings& settings)>& change);
  void set_gateway_script(GatewayScript script);
  int gateway_connections() const;
  std::vector<ReceivedFrame> frames() const;
  // Waits until a recorded frame satisfies `match`; that frame.
  std::optional<ReceivedFrame> wait_for_frame(
      const std::function<bool(const ReceivedFrame&)>& match,
      std::chrono::milliseconds limit = kPatience) const;
  // Runs `action` on the thread of the live gateway connection (the newest one), after the frames
  // it already read; waits until it ran, false when no connection took it within `limit`. An
  // action taken within `limit` is always waited for to its end, as it may use the caller's
  // locals.
  bool act(Action action, std::chrono::milliseconds limit = kPatience);

  // For GatewayConnection.
  void record(ReceivedFrame frame);
  GatewaySettings settings_snapshot();
  // Runs the actions queued for connection `index`; false when it should stop serving.
  void run_actions(GatewayConnection& connection);

 private:
  struct PendingAction;
  void serve(velmora_fakes::Peer& peer);
  void serve_http(velmora_fakes::Peer& peer, velmora_fakes::ReceivedRequest first);
  HttpReply answer(const RecordedRequest& request);
  void install_default_routes();

  GatewaySettings settings_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  struct Route {
    std::string method;
    std::string path;
    Handler handler;
  };
  std::vector<Route> routes_;
  std::vector<RecordedRequest> requests_;
  std::vector<ReceivedFrame> frames_;
  std::deque<std::shared_ptr<PendingAction>> actions_;
  GatewayScript script_;
  int gateway_connections_ = 0;
  int live_connection_ = -1;
  uint64_t next_message_id_ = 1300000000000000000;
  int token_counter_ = 0;
  // Last: its threads use everything above, and it joins them first when destroyed.
  std::unique_ptr<velmora_fakes::ScriptedServer> server_;
};

}  // namespace discord_fake

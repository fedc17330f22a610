// The service's side of one gateway connection of the Discord fake (see discord_fake.h): what a
// gateway script and DiscordFake::act() can do with it. Runs on the connection's own thread.
#pragma once

#include <json/json.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "velmora_fakes/scripted_server.h"
#include "velmora_fakes/websocket_frames.h"

namespace discord_fake {

class DiscordFake;

// One frame the client sent, as recorded.
struct ReceivedFrame {
  int connection = 0;   // gateway connection number, from 0
  uint8_t opcode = 0;   // WebSocket opcode: 1 text, 8 close
  std::string text;     // the payload bytes
  Json::Value payload;  // text frames: the parsed JSON (null when it is not JSON)
  uint16_t close_code = 0;

  // The gateway opcode "op" of a text frame, -1 otherwise.
  int64_t op() const;
};

class GatewayConnection {
 public:
  GatewayConnection(DiscordFake& fake, velmora_fakes::Peer& peer, int index);

  int index() const { return index_; }
  bool open() const { return open_; }

  // Sends one text frame, as it is.
  bool send_text(const std::string& text);
  bool send(const Json::Value& payload);
  bool hello(int64_t heartbeat_interval);
  // A dispatch with the next sequence number (1, 2, ...), or with `sequence` when given.
  bool dispatch(const std::string& name, const Json::Value& data,
                std::optional<int64_t> sequence = std::nullopt);
  bool heartbeat_ack();
  bool reconnect();                      // op 7
  bool invalid_session(bool resumable);  // op 9
  // A close frame with `code`; the connection then stops serving.
  void close(uint16_t code, const std::string& reason = "");
  // Drops the TCP connection without a close frame.
  void drop();
  // Resets the TCP connection: no close frame, no end of stream.
  void reset();

  // The next frame from the client within `limit` (recorded); nothing on time-out or end.
  std::optional<ReceivedFrame> receive(std::chrono::milliseconds limit);

  // The default script: HELLO, then answer until the client or an action ends the connection.
  void serve();

 private:
  void answer(const ReceivedFrame& frame);

  DiscordFake& fake_;
  velmora_fakes::Peer& peer_;
  int index_;
  bool open_ = true;
  int64_t sequence_ = 0;
};

}  // namespace discord_fake

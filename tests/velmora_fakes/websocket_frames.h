// The server side of the WebSocket protocol, enough for scripted fakes: the opening handshake
// and unmasking reads and unmasked writes of whole frames.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "velmora_fakes/scripted_server.h"

namespace velmora_fakes {

struct Frame {
  uint8_t opcode = 0;  // 1 text, 2 binary, 8 close, 9 ping, 10 pong
  bool fin = true;
  std::string payload;
  // For a close frame: the code, 0 when the payload has none.
  uint16_t close_code() const;
  std::string close_reason() const;
};

// Reads the upgrade request and answers 101 with the matching accept key; false when the
// request is not an upgrade. The request is stored in `request` when given.
bool accept_websocket(Peer& peer, ReceivedRequest* request = nullptr);
std::optional<Frame> read_frame(Peer& peer);
bool write_frame(Peer& peer, uint8_t opcode, const std::string& payload);
bool write_close(Peer& peer, uint16_t code, const std::string& reason = "");

// A script: accept, then echo every text and binary message until a close, which it answers
// with the same code.
void echo_websocket(Peer& peer);

}  // namespace velmora_fakes

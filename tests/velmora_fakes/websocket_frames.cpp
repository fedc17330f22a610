/*
 * Speaks the server side of WebSocket over a Peer. accept_websocket() must come first: it reads
 * the upgrade request and answers it, after which read_frame() and write_frame() exchange single
 * frames. All reads share the Peer's buffer, so a frame sent right behind the handshake is not
 * lost. echo_websocket() joins the pieces into a ready-made script.
 */
#include "velmora_fakes/websocket_frames.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

namespace velmora_fakes {

uint16_t Frame::close_code() const {
  if (payload.size() < 2) return 0;
  // The code is big-endian: bytes 0x03 0xE8 give 1000. The casts keep bytes from 0x80 up from
  // turning negative.
  return static_cast<uint16_t>((static_cast<uint8_t>(payload[0]) << 8) |
                               static_cast<uint8_t>(payload[1]));
}

std::string Frame::close_reason() const { return payload.size() > 2 ? payload.substr(2) : ""; }

bool accept_websocket(Peer& peer, ReceivedRequest* request) {
  ReceivedRequest received;
  if (!peer.read_request(&received)) return false;
  const std::string key = received.header("Sec-WebSocket-Key");
  // Copied before the key is checked, so the caller can inspect a request that is then refused.
  if (request != nullptr) *request = received;
  if (key.empty()) return false;
  // RFC 6455 derives the accept value from the key as sent, followed by this fixed text: SHA-1,
  // then Base64. The 20-byte digest becomes 28 characters and a terminating zero, which fits the
  // 64-byte buffer.
  const std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  unsigned char encoded[64] = {};
  EVP_EncodeBlock(encoded, digest, SHA_DIGEST_LENGTH);
  return peer.write(
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Accept: " +
      std::string(reinterpret_cast<char*>(encoded)) + "\r\n\r\n");
}

std::optional<Frame> read_frame(Peer& peer) {
  std::string header;
  if (!peer.read_exact(2, &header)) return std::nullopt;
  Frame frame;
  frame.fin = (header[0] & 0x80) != 0;
  frame.opcode = header[0] & 0x0f;
  const bool masked = (header[1] & 0x80) != 0;
  uint64_t length = header[1] & 0x7f;
  std::string extended;
  // 126 and 127 are markers for a big-endian length in the next 2 or 8 bytes. After 126, the bytes
  // 0x01 0x00 mean 256.
  if (length == 126 || length == 127) {
    const size_t bytes = length == 126 ? 2 : 8;
    if (!peer.read_exact(bytes, &extended)) return std::nullopt;
    length = 0;
    for (unsigned char c : extended) length = (length << 8) | c;
  }
  std::string mask;
  if (masked && !peer.read_exact(4, &mask)) return std::nullopt;
  if (!peer.read_exact(length, &frame.payload)) return std::nullopt;
  // Masking is an XOR with the four key bytes in turn, so applying it again restores the payload.
  for (size_t i = 0; masked && i < frame.payload.size(); ++i) frame.payload[i] ^= mask[i % 4];
  return frame;
}

bool write_frame(Peer& peer, uint8_t opcode, const std::string& payload) {
  std::string frame(1, static_cast<char>(0x80 | opcode));
  const uint64_t length = payload.size();
  // Picks the shortest length form: 125 fits in the second byte, 126 becomes 126 0x00 0x7E, and
  // 65536 takes the 8-byte form. The mask bit stays clear, as the protocol requires of a server.
  if (length < 126) {
    frame += static_cast<char>(length);
  } else if (length <= 0xffff) {
    frame += static_cast<char>(126);
    frame += static_cast<char>(length >> 8);
    frame += static_cast<char>(length & 0xff);
  } else {
    frame += static_cast<char>(127);
    for (int shift = 56; shift >= 0; shift -= 8)
      frame += static_cast<char>((length >> shift) & 0xff);
  }
  return peer.write(frame + payload);
}

bool write_close(Peer& peer, uint16_t code, const std::string& reason) {
  std::string payload;
  payload += static_cast<char>(code >> 8);
  payload += static_cast<char>(code & 0xff);
  return write_frame(peer, 8, payload + reason);
}

void echo_websocket(Peer& peer) {
  if (!accept_websocket(peer)) return;
  while (std::optional<Frame> frame = read_frame(peer)) {
    if (frame->opcode == 8) {
      write_close(peer, frame->close_code());
      peer.close();
      return;
    }
    // Text (1) and binary (2) frames go back as single final frames. Other opcodes are read and
    // dropped, and the loop goes on.
    if (frame->opcode == 1 || frame->opcode == 2) write_frame(peer, frame->opcode, frame->payload);
  }
}

}  // namespace velmora_fakes

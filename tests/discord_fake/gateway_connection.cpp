/*
 * Plays the server end of a gateway connection: it builds opcode payloads, writes them as text
 * frames, and reads, records and answers the client's frames. serve() alternates between actions
 * queued on the fake and one received frame at a time, and answer() picks the reply from the
 * fake's settings. open_ turns false on a failed read or write or when the connection is closed,
 * dropped or reset, which ends the serve loop.
 */
#include "discord_fake/gateway_connection.h"

#include "discord_fake/discord_fake.h"
#include "websocket/json_utils.h"

namespace discord_fake {
namespace {

using namespace std::chrono_literals;

std::string wire(const Json::Value& payload) {
  std::string text = discord::WriteCompactJson(payload);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

Json::Value op_payload(int op, const Json::Value& data) {
  Json::Value payload(Json::objectValue);
  payload["op"] = op;
  payload["d"] = data;
  return payload;
}

}  // namespace

int64_t ReceivedFrame::op() const {
  // The order of the tests matters: JsonCpp's operator[] with a key must not be applied to an
  // array or a plain value, so isObject() comes first. A missing op, or one that is not an
  // integer, gives -1.
  if (opcode != 1 || !payload.isObject() || !payload["op"].isInt64()) return -1;
  return payload["op"].asInt64();
}

GatewayConnection::GatewayConnection(DiscordFake& fake, velmora_fakes::Peer& peer, int index)
    : fake_(fake), peer_(peer), index_(index) {}

bool GatewayConnection::send_text(const std::string& text) {
  if (!open_) return false;
  if (!velmora_fakes::write_frame(peer_, 1, text)) {
    open_ = false;
    return false;
  }
  return true;
}

bool GatewayConnection::send(const Json::Value& payload) { return send_text(wire(payload)); }

bool GatewayConnection::hello(int64_t heartbeat_interval) {
  Json::Value data(Json::objectValue);
  data["heartbeat_interval"] = Json::Int64(heartbeat_interval);
  return send(op_payload(10, data));
}

bool GatewayConnection::dispatch(const std::string& name, const Json::Value& data,
                                 std::optional<int64_t> sequence) {
  Json::Value payload = op_payload(0, data);
  payload["t"] = name;
  // Only a dispatch without an explicit number advances the counter: after 1 and 2, one sent with
  // 10 leaves it at 2 and the next gets 3.
  payload["s"] = Json::Int64(sequence ? *sequence : ++sequence_);
  return send(payload);
}

bool GatewayConnection::heartbeat_ack() { return send(op_payload(11, Json::nullValue)); }

bool GatewayConnection::reconnect() { return send(op_payload(7, Json::nullValue)); }

bool GatewayConnection::invalid_session(bool resumable) { return send(op_payload(9, resumable)); }

void GatewayConnection::close(uint16_t code, const std::string& reason) {
  if (!open_) return;
  velmora_fakes::write_close(peer_, code, reason);
  // Give the client a moment to answer the close, then end the stream.
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  // Frames read here are dropped without being recorded. Waiting stops at the client's close
  // frame, a failed read, 50 ms without data or the two-second limit.
  while (std::chrono::steady_clock::now() < deadline && peer_.wait_readable(50ms)) {
    const std::optional<velmora_fakes::Frame> frame = velmora_fakes::read_frame(peer_);
    if (!frame || frame->opcode == 8) break;
  }
  open_ = false;
  peer_.close();
}

void GatewayConnection::drop() {
  open_ = false;
  peer_.close(true);
}

void GatewayConnection::reset() {
  open_ = false;
  peer_.reset();
}

std::optional<ReceivedFrame> GatewayConnection::receive(std::chrono::milliseconds limit) {
  if (!open_ || !peer_.wait_readable(limit)) return std::nullopt;
  const std::optional<velmora_fakes::Frame> frame = velmora_fakes::read_frame(peer_);
  if (!frame) {
    open_ = false;
    return std::nullopt;
  }
  ReceivedFrame received;
  received.connection = index_;
  received.opcode = frame->opcode;
  received.text = frame->payload;
  if (frame->opcode == 1) {
    received.payload = discord::ParseJson(frame->payload);
  } else if (frame->opcode == 8) {
    received.close_code = frame->close_code();
  }
  // Recorded before a close is echoed, so the frame is already in the fake's record when the
  // client sees the connection end.
  fake_.record(received);
  if (frame->opcode == 8) {
    velmora_fakes::write_close(peer_, frame->close_code());
    open_ = false;
    peer_.close();
  }
  return received;
}

void GatewayConnection::serve() {
  const GatewaySettings settings = fake_.settings_snapshot();
  if (settings.send_hello) hello(settings.heartbeat_interval);
  while (open_) {
    fake_.run_actions(*this);
    if (!open_) break;
    // The 20 ms limit bounds how long a queued action waits while the client is silent.
    if (const std::optional<ReceivedFrame> frame = receive(20ms)) answer(*frame);
  }
}

void GatewayConnection::answer(const ReceivedFrame& frame) {
  const GatewaySettings settings = fake_.settings_snapshot();
  const auto started = [&] {
    if (settings.close_after_start == 0) return;
    if (settings.reconnect_before_close) reconnect();
    close(settings.close_after_start);
  };
  // Frames that are not text give -1 and fall to the default. refuse_sessions is tested first and
  // so overrides answer_identify and answer_resume.
  switch (frame.op()) {
    case 1:
      if (settings.acknowledge_heartbeats) heartbeat_ack();
      return;
    case 2:
      if (settings.refuse_sessions) {
        invalid_session(false);
      } else if (settings.answer_identify) {
        dispatch("READY", settings.ready);
        dispatch("READY_SUPPLEMENTAL", settings.ready_supplemental);
        started();
      }
      return;
    case 6:
      if (settings.refuse_sessions) {
        invalid_session(false);
      } else if (settings.answer_resume) {
        dispatch("RESUMED", Json::nullValue);
        started();
      }
      return;
    default:
      return;
  }
}

}  // namespace discord_fake

// A fake Discord desktop app: listens on a Unix stream socket, one client at a time (a new one
// replaces the old), on a thread of its own. It records every frame it receives, answers the
// handshake with READY and every command with a reply carrying the command's nonce, and can be
// told to send events, raw bytes (frames split anywhere), a close frame and end of stream.
// Every wait is bounded.
#pragma once

#include <json/json.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velmora_fakes {

struct ReceivedFrame {
  uint32_t opcode = 0;
  std::string payload;
  Json::Value json;  // null when the payload is not JSON
};

class FakeDesktopApp {
 public:
  // The reply to one command frame, or nothing to leave it unanswered.
  using CommandHandler = std::function<std::optional<Json::Value>(const Json::Value& command)>;

  explicit FakeDesktopApp(std::string path);
  ~FakeDesktopApp();
  FakeDesktopApp(const FakeDesktopApp&) = delete;
  FakeDesktopApp& operator=(const FakeDesktopApp&) = delete;

  static Json::Value MakeUser(uint64_t id, const std::string& username);
  // A reply to `command`: its "cmd" and "nonce" with `data`, and "evt" "ERROR" when `error`.
  static Json::Value ReplyTo(const Json::Value& command, Json::Value data, bool error = false);
  static Json::Value ErrorReplyTo(const Json::Value& command, int code, const std::string& message);

  // READY carries {"v": 1, "user": user} after each handshake; nothing: no READY at all.
  void SetReadyUser(std::optional<Json::Value> user);
  // Default: every command gets ReplyTo(command, {}).
  void SetCommandHandler(CommandHandler handler);

  // To the current client; nothing when none is connected.
  void SendBytes(std::string_view bytes);
  void SendFrame(uint32_t opcode, std::string_view payload);
  void SendMessage(const Json::Value& message);
  void Dispatch(const std::string& evt, const Json::Value& data);
  // A close frame {"code": code, "message": ...}, then end of stream.
  void CloseLink(int code);
  // End of stream without a close frame.
  void Hangup();

  // Every frame of every connection, in arrival order.
  std::vector<ReceivedFrame> Frames() const;
  // Frames whose JSON "cmd" is `command`.
  std::vector<ReceivedFrame> Commands(const std::string& command) const;
  // The raw bytes received on the current connection.
  std::string ReceivedBytes() const;
  size_t Connections() const;
  bool WaitForFrames(size_t count, std::chrono::milliseconds timeout) const;
  bool WaitForCommands(const std::string& command, size_t count,
                       std::chrono::milliseconds timeout) const;
  bool WaitForConnections(size_t count, std::chrono::milliseconds timeout) const;

  static std::string Encode(uint32_t opcode, std::string_view payload);

 private:
  void Serve();
  void Accept();
  void ReadClient();
  void Answer(const ReceivedFrame& frame);
  template <typename Predicate>
  bool WaitUntil(std::chrono::milliseconds timeout, Predicate predicate) const;

  std::string path_;
  int listenFd_ = -1;
  std::atomic<bool> stop_{false};

  mutable std::mutex writeMutex_;  // guards clientFd_ and every send on it
  int clientFd_ = -1;

  mutable std::mutex mutex_;  // guards everything below
  mutable std::condition_variable changed_;
  std::optional<Json::Value> readyUser_;
  CommandHandler handler_;
  std::vector<ReceivedFrame> frames_;
  std::string received_;  // current connection, raw
  size_t decoded_ = 0;    // bytes of received_ already cut into frames
  std::vector<std::chrono::steady_clock::time_point> connectionTimes_;

  std::thread thread_;
};

}  // namespace velmora_fakes

/*
 * Plays the server end of a framed JSON protocol over a Unix socket. The thread started by the
 * constructor polls in Serve, takes clients in Accept, cuts incoming bytes into frames in
 * ReadClient and passes each complete frame to Answer; replies and the test's own sends both go
 * out through SendBytes. Two mutexes split the shared state: writeMutex_ covers the client
 * descriptor and mutex_ the records and settings. No method here holds both at once, so there is
 * no lock order to keep.
 */
#include "velmora_rpc_fakes/fake_desktop_app.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace velmora_fakes {
namespace {

// Starts at the highest byte and shifts down: 05 01 00 00 gives 0x105, or 261. The cast to uint8_t
// keeps a byte of 0x80 or more from being sign-extended where char is signed.
uint32_t ReadLittleEndian32(const char* bytes) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = value << 8 | static_cast<uint8_t>(bytes[i]);
  }
  return value;
}

Json::Value Parse(const std::string& text, bool* ok) {
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  *ok = reader->parse(text.data(), text.data() + text.size(), &value, &errors);
  // A failed parse gives a plain null, whatever the reader had filled in before the error.
  return *ok ? value : Json::Value();
}

std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

}  // namespace

FakeDesktopApp::FakeDesktopApp(std::string path) : path_(std::move(path)) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave one byte of sun_path for the terminating zero, which the memcpy below
  // copies with it.
  if (path_.size() >= sizeof(address.sun_path)) {
    throw std::runtime_error("socket path too long: " + path_);
  }
  std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
  // bind fails when the path already exists, so a socket file left from an earlier run is removed
  // first.
  unlink(path_.c_str());
  listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0 ||
      bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(listenFd_, 8) != 0) {
    // The destructor does not run when a constructor throws, so the descriptor has to be closed
    // here.
    if (listenFd_ >= 0) {
      close(listenFd_);
    }
    throw std::runtime_error("cannot listen on " + path_);
  }
  // Set without mutex_, which is fine only because the serving thread starts on the next line.
  readyUser_ = MakeUser(1111, "desktop-user");
  thread_ = std::thread([this] { Serve(); });
}

FakeDesktopApp::~FakeDesktopApp() {
  // The order matters: Serve sees the flag after at most one poll time-out, and only after the
  // join may the descriptors it uses be closed.
  stop_ = true;
  thread_.join();
  {
    std::lock_guard lock(writeMutex_);
    if (clientFd_ >= 0) {
      close(clientFd_);
    }
  }
  close(listenFd_);
  unlink(path_.c_str());
}

Json::Value FakeDesktopApp::MakeUser(uint64_t id, const std::string& username) {
  Json::Value user(Json::objectValue);
  user["id"] = std::to_string(id);
  user["username"] = username;
  user["discriminator"] = "0";
  user["global_name"] = username;
  user["avatar"] = Json::nullValue;
  user["bot"] = false;
  return user;
}

Json::Value FakeDesktopApp::ReplyTo(const Json::Value& command, Json::Value data, bool error) {
  Json::Value reply(Json::objectValue);
  reply["cmd"] = command.get("cmd", Json::nullValue);
  reply["nonce"] = command.get("nonce", Json::nullValue);
  // A success carries a null "evt"; the text "ERROR" marks a failure, with its code and message
  // inside "data".
  reply["evt"] = error ? Json::Value("ERROR") : Json::Value(Json::nullValue);
  reply["data"] = std::move(data);
  return reply;
}

Json::Value FakeDesktopApp::ErrorReplyTo(const Json::Value& command, int code,
                                         const std::string& message) {
  Json::Value data(Json::objectValue);
  data["code"] = code;
  data["message"] = message;
  return ReplyTo(command, std::move(data), true);
}

void FakeDesktopApp::SetReadyUser(std::optional<Json::Value> user) {
  std::lock_guard lock(mutex_);
  readyUser_ = std::move(user);
}

void FakeDesktopApp::SetCommandHandler(CommandHandler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

// Builds an 8-byte header, opcode then payload length, both little-endian, followed by the
// payload. Opcode 1 with "{}" gives 01 00 00 00 02 00 00 00 and then the two characters.
std::string FakeDesktopApp::Encode(uint32_t opcode, std::string_view payload) {
  std::string bytes(8, '\0');
  const auto length = static_cast<uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<char>(opcode >> (8 * i));
    bytes[4 + i] = static_cast<char>(length >> (8 * i));
  }
  bytes.append(payload);
  return bytes;
}

void FakeDesktopApp::SendBytes(std::string_view bytes) {
  // Held for the whole buffer, so that a test's frame and a reply from the serving thread cannot
  // mix on the stream, and the descriptor cannot be closed halfway.
  std::lock_guard lock(writeMutex_);
  size_t sent = 0;
  while (clientFd_ >= 0 && sent < bytes.size()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client that has
    // gone into an error return instead of a SIGPIPE that would end the test process.
    const ssize_t n = send(clientFd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      return;
    }
    sent += static_cast<size_t>(n);
  }
}

void FakeDesktopApp::SendFrame(uint32_t opcode, std::string_view payload) {
  SendBytes(Encode(opcode, payload));
}

void FakeDesktopApp::SendMessage(const Json::Value& message) { SendFrame(1, Compact(message)); }

void FakeDesktopApp::Dispatch(const std::string& evt, const Json::Value& data) {
  Json::Value message(Json::objectValue);
  message["cmd"] = "DISPATCH";
  message["evt"] = evt;
  message["data"] = data;
  message["nonce"] = Json::nullValue;
  SendMessage(message);
}

void FakeDesktopApp::CloseLink(int code) {
  Json::Value close(Json::objectValue);
  close["code"] = code;
  close["message"] = "closed by the fake app";
  SendFrame(2, Compact(close));
  Hangup();
}

void FakeDesktopApp::Hangup() {
  std::lock_guard lock(writeMutex_);
  if (clientFd_ >= 0) {
    // Only the sending side is shut, so frames from the client are still read and recorded. The
    // descriptor stays open until ReadClient sees the client's end of stream, a new client
    // replaces it, or the destructor runs.
    shutdown(clientFd_, SHUT_WR);
  }
}

void FakeDesktopApp::Serve() {
  while (!stop_) {
    int client = -1;
    {
      std::lock_guard lock(writeMutex_);
      client = clientFd_;
    }
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {client, POLLIN, 0}};
    // Without a client only the listening socket is polled. The 20 ms limit bounds how long the
    // destructor waits for this thread to notice stop_.
    if (poll(fds, client >= 0 ? 2 : 1, 20) <= 0) {
      continue;
    }
    // A waiting connection goes before client data; data left unread shows up again in the next
    // poll if that client is still the current one.
    if ((fds[0].revents & POLLIN) != 0) {
      Accept();
    } else if (client >= 0 && fds[1].revents != 0) {
      ReadClient();
    }
  }
}

void FakeDesktopApp::Accept() {
  const int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) {
    return;
  }
  {
    std::lock_guard lock(writeMutex_);
    if (clientFd_ >= 0) {
      close(clientFd_);
    }
    clientFd_ = client;
  }
  std::lock_guard lock(mutex_);
  // The raw bytes and the offset into them belong to one connection and must be reset together.
  // frames_ is kept, since it spans all connections.
  received_.clear();
  decoded_ = 0;
  connectionTimes_.push_back(std::chrono::steady_clock::now());
  changed_.notify_all();
}

void FakeDesktopApp::ReadClient() {
  char buffer[4096];
  int client = -1;
  {
    std::lock_guard lock(writeMutex_);
    client = clientFd_;
  }
  const ssize_t n = recv(client, buffer, sizeof(buffer), 0);
  // Zero is the client's end of stream and a negative result an error; both drop the client, and
  // Serve goes back to polling the listener alone.
  if (n <= 0) {
    std::lock_guard lock(writeMutex_);
    if (clientFd_ == client) {
      close(clientFd_);
      clientFd_ = -1;
    }
    return;
  }
  std::vector<ReceivedFrame> complete;
  {
    std::lock_guard lock(mutex_);
    received_.append(buffer, static_cast<size_t>(n));
    // One read may hold several frames or part of one. With a length of 5, 12 bytes leave 4 after
    // the header, so the loop stops and waits; at 13 the frame is cut. received_ is not trimmed,
    // only decoded_ moves, because ReceivedBytes returns the raw stream.
    while (received_.size() - decoded_ >= 8) {
      const char* header = received_.data() + decoded_;
      const uint32_t length = ReadLittleEndian32(header + 4);
      if (received_.size() - decoded_ - 8 < length) {
        break;
      }
      ReceivedFrame frame;
      frame.opcode = ReadLittleEndian32(header);
      frame.payload.assign(header + 8, length);
      bool ok = false;
      frame.json = Parse(frame.payload, &ok);
      decoded_ += 8 + length;
      frames_.push_back(frame);
      complete.push_back(std::move(frame));
    }
    changed_.notify_all();
  }
  // Answered after mutex_ is released, since a command handler may call Frames or other methods
  // that lock it, and the mutex is not recursive.
  for (const ReceivedFrame& frame : complete) {
    Answer(frame);
  }
}

// Opcode 0 is the handshake and opcode 1 a command; other opcodes, and commands that are not JSON
// objects, stay recorded but get no reply. The settings are copied under the lock, so a test may
// change them while a handler runs.
void FakeDesktopApp::Answer(const ReceivedFrame& frame) {
  std::optional<Json::Value> readyUser;
  CommandHandler handler;
  {
    std::lock_guard lock(mutex_);
    readyUser = readyUser_;
    handler = handler_;
  }
  if (frame.opcode == 0) {
    if (readyUser) {
      Json::Value data(Json::objectValue);
      data["v"] = 1;
      data["user"] = *readyUser;
      Dispatch("READY", data);
    }
    return;
  }
  if (frame.opcode != 1 || !frame.json.isObject()) {
    return;
  }
  const std::optional<Json::Value> reply =
      handler ? handler(frame.json) : ReplyTo(frame.json, Json::Value(Json::objectValue));
  if (reply) {
    SendMessage(*reply);
  }
}

std::vector<ReceivedFrame> FakeDesktopApp::Frames() const {
  std::lock_guard lock(mutex_);
  return frames_;
}

std::vector<ReceivedFrame> FakeDesktopApp::Commands(const std::string& command) const {
  std::vector<ReceivedFrame> matching;
  for (ReceivedFrame& frame : Frames()) {
    if (frame.opcode == 1 && frame.json.isObject() &&
        frame.json.get("cmd", "").asString() == command) {
      // Moving is fine here, as Frames returned a copy that lives until the loop ends.
      matching.push_back(std::move(frame));
    }
  }
  return matching;
}

std::string FakeDesktopApp::ReceivedBytes() const {
  std::lock_guard lock(mutex_);
  return received_;
}

size_t FakeDesktopApp::Connections() const {
  std::lock_guard lock(mutex_);
  return connectionTimes_.size();
}

// The predicate runs with mutex_ held, so it must read the members directly; calling a public
// getter from it would lock the mutex a second time.
template <typename Predicate>
bool FakeDesktopApp::WaitUntil(std::chrono::milliseconds timeout, Predicate predicate) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, predicate);
}

bool FakeDesktopApp::WaitForFrames(size_t count, std::chrono::milliseconds timeout) const {
  return WaitUntil(timeout, [&] { return frames_.size() >= count; });
}

bool FakeDesktopApp::WaitForCommands(const std::string& command, size_t count,
                                     std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Commands(command).size() < count) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    // Serves as a pause of at most 20 ms between counts. Commands locks mutex_ itself, so it
    // cannot be the predicate.
    WaitUntil(std::chrono::milliseconds(20), [] { return false; });
  }
  return true;
}

bool FakeDesktopApp::WaitForConnections(size_t count, std::chrono::milliseconds timeout) const {
  return WaitUntil(timeout, [&] { return connectionTimes_.size() >= count; });
}

}  // namespace velmora_fakes

/*
 * Acts as a minimal HTTP client for a receiver on the loopback interface, and takes apart the URLs
 * such an exchange uses. The request functions share Connect, which sets the time-outs, and close
 * their socket before returning. Failures come back as empty strings, false or -1.
 */
#include "velmora_rpc_fakes/loopback_browser.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <optional>

namespace velmora_fakes {
namespace {

int Connect(int port, std::chrono::milliseconds timeout) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    return -1;
  }
  timeval tv{};
  // Splits the time-out into seconds and microseconds: 2500 ms becomes 2 s and 500000 us. It
  // limits each socket call, not the exchange as a whole.
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  // On Linux the send time-out also bounds connect, so it must be set before connecting.
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::optional<int> Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// Undoes form encoding: "a%20b+c" becomes "a b c". A percent sign without two hex digits after it,
// as in "100%", is kept as it stands.
std::string Decode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && Hex(text[i + 1]) && Hex(text[i + 2])) {
      out += static_cast<char>(*Hex(text[i + 1]) * 16 + *Hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::map<std::string, std::string> QueryValues(const std::string& url) {
  std::map<std::string, std::string> values;
  const size_t mark = url.find('?');
  if (mark == std::string::npos) {
    return values;
  }
  size_t start = mark + 1;
  while (start <= url.size()) {
    size_t end = url.find('&', start);
    if (end == std::string::npos) end = url.size();
    const std::string pair = url.substr(start, end - start);
    const size_t equals = pair.find('=');
    // Names and values are decoded only after splitting, so an encoded "&" or "=" stays part of
    // its value. emplace ignores a name already present: "?a=1&b&a=2" gives a as "1" and b as
    // empty.
    values.emplace(Decode(pair.substr(0, equals)),
                   equals == std::string::npos ? std::string() : Decode(pair.substr(equals + 1)));
    start = end + 1;
  }
  return values;
}

std::string LoopbackRequest(int port, const std::string& rawRequest,
                            std::chrono::milliseconds timeout) {
  const int fd = Connect(port, timeout);
  if (fd < 0) {
    return {};
  }
  std::string reply;
  if (send(fd, rawRequest.data(), rawRequest.size(), MSG_NOSIGNAL) ==
      static_cast<ssize_t>(rawRequest.size())) {
    char buffer[4096];
    ssize_t n = 0;
    // Ends when the receiver closes the connection, or on an error or time-out; whatever arrived
    // before that is still returned.
    while ((n = recv(fd, buffer, sizeof(buffer), 0)) > 0) {
      reply.append(buffer, static_cast<size_t>(n));
    }
  }
  close(fd);
  return reply;
}

std::string LoopbackGet(int port, const std::string& target) {
  return LoopbackRequest(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

bool LoopbackAccepts(int port) {
  const int fd = Connect(port, std::chrono::milliseconds(500));
  if (fd < 0) {
    return false;
  }
  close(fd);
  return true;
}

int LoopbackPort(const std::string& redirectUri) {
  const std::string prefix = "http://127.0.0.1:";
  const std::string suffix = "/callback";
  // The size test demands at least one character between prefix and suffix, and keeps the
  // subtraction below from wrapping on short input.
  if (redirectUri.rfind(prefix, 0) != 0 || redirectUri.size() <= prefix.size() + suffix.size() ||
      redirectUri.compare(redirectUri.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return -1;
  }
  // stoi stops at the first character that is not a digit, so "8080/callback" gives 8080.
  return std::stoi(redirectUri.substr(prefix.size()));
}

std::string QueryValue(const std::string& url, const std::string& name) {
  const std::map<std::string, std::string> values = QueryValues(url);
  const auto found = values.find(name);
  return found == values.end() ? std::string() : found->second;
}

}  // namespace velmora_fakes

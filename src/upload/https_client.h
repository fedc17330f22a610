#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "runtime/cancellation.h"

namespace upload::http {

// Largest piece of a request body handed over per read: every piece is one progress record.
inline constexpr std::size_t kChunkBytes = 4096;
// Replies of both upload services are read up to this many bytes.
inline constexpr std::size_t kReplyLimit = 65536;

// Settings shared by the clients of both upload services.
struct Settings {
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};  // TLS included
  std::chrono::milliseconds total_timeout{std::chrono::seconds(900)};   // whole exchange
  std::string user_agent = "Parvela/0.1.0";
};

struct Header {
  std::string name;
  std::string value;
};

// The source of a streamed request body. read() is called on the thread that sends the
// request with the room left in the sender's buffer (never more than the bytes still due); it
// returns how many bytes it wrote (0 at the end) or a text describing why it cannot go on.
// Sources that report progress do so per piece of at most kChunkBytes.
class BodySource {
 public:
  virtual ~BodySource() = default;
  virtual tl::expected<std::size_t, std::string> read(std::span<char> out) = 0;
};

// A body of exactly `length` bytes pulled from `source`. The length is sent as Content-Length;
// a source that ends early fails the request instead of leaving the server waiting, and bytes
// past the length are never asked for.
struct StreamBody {
  std::uint64_t length = 0;
  BodySource* source = nullptr;
};

// A multipart/form-data body with one streamed file part.
struct MultipartFile {
  std::string field_name;
  std::string file_name;
  std::string content_type;
  std::uint64_t length = 0;
  BodySource* source = nullptr;
};

struct JsonBody {
  std::string text;  // sent with Content-Type: application/json
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::variant<std::monostate, JsonBody, StreamBody, MultipartFile> body;
  // When false the exchange ends as soon as the reply's status and headers are in; its body
  // is never read.
  bool read_reply_body = true;
  // Fired while the reply's head is awaited, the request is abandoned at once and send()
  // fails with kCancelled. Once the head is in, the token is no longer looked at.
  const runtime::CancellationToken* cancel = nullptr;
};

enum class BodyState {
  kComplete,          // the whole body is in `body`
  kNotRead,           // read_reply_body was false
  kDeclaredTooLarge,  // Content-Length above kReplyLimit: refused before reading
  kTooLarge,          // more than kReplyLimit bytes arrived: reading stopped
  kReadFailed,        // the connection failed after the head (see body_error)
};

struct Response {
  int status = 0;
  std::optional<std::uint64_t> content_length;
  std::string body;
  BodyState body_state = BodyState::kComplete;
  std::string body_error;
};

enum class FailureKind {
  kTransport,      // no reply head: connection, TLS, time-out, or the request body failed
  kCancelled,      // the token fired before the reply's head arrived
  kInvalidHeader,  // a request header was refused before anything was sent
};

struct Failure {
  FailureKind kind;
  std::string text;
};

// A small HTTPS client over libcurl. Copies are cheap and share one configuration; send() may
// run on several threads at once. Every exchange runs on the calling thread and is over when
// send() returns, so nothing keeps running in the background after a cancellation.
//
// Fixed rules: certificates are always verified (the trust store comes from SSL_CERT_FILE when
// it is set, else the system's); only https is spoken; redirects are returned, never
// followed; no "Expect: 100-continue". A reply whose status and headers arrived wins over a
// later failure of the connection (the failure is then recorded in the body state).
class HttpsClient {
 public:
  // Fails only when libcurl cannot be initialised; the text says why.
  static tl::expected<HttpsClient, std::string> create(Settings settings = {});

  tl::expected<Response, Failure> send(const Request& request) const;

  const Settings& settings() const { return *settings_; }

 private:
  explicit HttpsClient(std::shared_ptr<const Settings> settings) : settings_(std::move(settings)) {}
  std::shared_ptr<const Settings> settings_;
};

// Header checks applied by send(): a name must be a non-empty HTTP token and a value must hold
// no control character other than tab.
bool is_valid_header_name(std::string_view name);
bool is_valid_header_value(std::string_view value);

}  // namespace upload::http

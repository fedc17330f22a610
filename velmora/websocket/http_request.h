// An HTTP request of the library: method, address, headers, authorization value, body and a
// completion callback that runs once.
//
// Made only with HttpRequest::Create, which stamps the library's identity headers; handed by
// unique ownership to the HTTP client, which serialises it, sends it and completes it. Loop
// thread only.
#pragma once

#include <json/json.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "websocket/http_headers.h"

namespace discord::http {

class HttpResponse;
class HttpRequestBase;

using HttpCompletion = std::function<void(const HttpRequestBase& request, HttpResponse response)>;

class HttpRequestBase {
 public:
  virtual ~HttpRequestBase() = default;
  HttpRequestBase(const HttpRequestBase&) = delete;
  HttpRequestBase& operator=(const HttpRequestBase&) = delete;

  // Accepts "http://" and "https://" addresses only (scheme in lower case); anything else
  // leaves every address field, and "Host", as they were. Host is the text up to the first
  // slash after the scheme, split at its first colon from the port ("80"/"443" by scheme
  // otherwise); the path is the rest, "/" when empty. Nothing else is validated.
  void SetUrl(std::string_view url);
  // Inserts or replaces one header (names compared without case; the first spelling stays).
  void SetHeader(std::string_view name, std::string_view value);
  // Stores the authorization value as sent: a non-empty value sets "Authorization" to exactly
  // it, an empty one removes any "Authorization".
  void SetToken(std::string_view token);
  // The body is the text's bytes; sets "Content-Length" (also "0").
  void SetBody(std::string_view text);
  void SetBody(const std::string& text) { SetBody(std::string_view(text)); }
  void SetBody(const char* text) { SetBody(std::string_view(text)); }
  // The body is the compact JSON of `value` with its final line feed; sets "Content-Length"
  // and "Content-Type: application/json".
  void SetBody(const Json::Value& value);

  // The request head: request line, one line per header as stored, empty line. The body is
  // not part of it.
  std::string Serialize() const;
  // False when the method, the path or a header name or value holds a carriage return, a line
  // feed or a NUL: such a head would end a line where Serialize did not, and let a value (a
  // token, say) add headers of its own. The HTTP client sends no such request.
  bool HasSafeHead() const;

  // Runs the completion callback once; later calls do nothing.
  void Complete(HttpResponse response);

  const std::string& Method() const { return method_; }
  const std::string& Url() const { return url_; }
  const std::string& Host() const { return host_; }
  const std::string& Port() const { return port_; }
  const std::string& Path() const { return path_; }
  bool UseTls() const { return useTls_; }
  const HeaderMap& Headers() const { return headers_; }
  const std::string& Token() const { return token_; }
  const std::vector<uint8_t>& Body() const { return body_; }

 protected:
  HttpRequestBase(std::string method, HeaderMap headers);

  HttpCompletion completion_;

 private:
  std::string method_;
  std::string url_;
  std::string host_;
  std::string port_;
  std::string path_;
  bool useTls_ = false;
  HeaderMap headers_;
  std::string token_;
  std::vector<uint8_t> body_;
};

class HttpRequest final : public HttpRequestBase {
 public:
  // Sets the address ("Host"), the authorization value, the completion, "X-Super-Properties"
  // (`superPropertiesOverride` when not empty, else the library's own) and "User-Agent", in
  // that order: caller headers of those four names are replaced (or, for "Authorization" with
  // an empty token, removed); all other caller headers are sent as given.
  static std::unique_ptr<HttpRequest> Create(std::string method, std::string_view url,
                                             HeaderMap headers, std::string_view token,
                                             std::string_view superPropertiesOverride,
                                             HttpCompletion completion);
  static std::unique_ptr<HttpRequest> Create(std::string method, std::string_view url,
                                             HttpCompletion completion);

 private:
  using HttpRequestBase::HttpRequestBase;
};

}  // namespace discord::http

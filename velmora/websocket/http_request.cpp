/*
 * Builds a request step by step and writes its head as HTTP/1.1 text. Create moves the caller's
 * headers in first and then runs the setters, so address, token and identity values win over them.
 * The setters store line breaks as they come; HasSafeHead looks for them in the finished fields,
 * so it has to be asked after the last setter and before the text of Serialize goes out.
 */
#include "websocket/http_request.h"

#include <algorithm>
#include <utility>

#include "websocket/client_identity.h"
#include "websocket/http_response.h"
#include "websocket/json_utils.h"

namespace discord::http {
namespace {

bool BreaksTheLine(std::string_view text) {
  // The explicit length 3 keeps the NUL in the set; a view made from the bare literal would end
  // before it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

HttpRequestBase::HttpRequestBase(std::string method, HeaderMap headers)
    : method_(std::move(method)), headers_(std::move(headers)) {}

void HttpRequestBase::SetUrl(std::string_view url) {
  const size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos) {
    return;
  }
  const std::string_view scheme = url.substr(0, schemeEnd);
  std::string port;
  bool useTls = false;
  if (scheme == "http") {
    port = "80";
  } else if (scheme == "https") {
    port = "443";
    useTls = true;
  } else {
    return;
  }
  const size_t hostStart = schemeEnd + 3;
  // Without a slash find gives npos, which min turns into the size: the host then runs to the end
  // and the path becomes "/".
  const size_t pathStart = std::min(url.find('/', hostStart), url.size());
  std::string_view host = url.substr(hostStart, pathStart - hostStart);
  if (const size_t colon = host.find(':'); colon != std::string_view::npos) {
    port = std::string(host.substr(colon + 1));
    host = host.substr(0, colon);
  }
  std::string path =
      pathStart < url.size() ? std::string(url.substr(pathStart)) : std::string(1, '/');
  SetHeader("Host", host);
  url_ = std::string(url);
  host_ = std::string(host);
  port_ = std::move(port);
  useTls_ = useTls;
  path_ = std::move(path);
}

void HttpRequestBase::SetHeader(std::string_view name, std::string_view value) {
  // The map's hash and comparison are not marked transparent, so find needs a std::string key and
  // the view is copied.
  auto it = headers_.find(std::string(name));
  if (it != headers_.end()) {
    it->second = std::string(value);
  } else {
    headers_.emplace(std::string(name), std::string(value));
  }
}

void HttpRequestBase::SetToken(std::string_view token) {
  token_ = std::string(token);
  if (!token_.empty()) {
    SetHeader("Authorization", token_);
  } else {
    headers_.erase("Authorization");
  }
}

void HttpRequestBase::SetBody(std::string_view text) {
  body_.assign(text.begin(), text.end());
  SetHeader("Content-Length", std::to_string(body_.size()));
}

void HttpRequestBase::SetBody(const Json::Value& value) {
  SetBody(WriteCompactJson(value));
  // A later text body replaces the length but leaves this type in place.
  SetHeader("Content-Type", "application/json");
}

std::string HttpRequestBase::Serialize() const {
  std::string head;
  head.append(method_).append(" ").append(path_).append(" HTTP/1.1\r\n");
  for (const auto& [name, value] : headers_) {
    head.append(name).append(": ").append(value).append("\r\n");
  }
  head.append("\r\n");
  return head;
}

bool HttpRequestBase::HasSafeHead() const {
  if (BreaksTheLine(method_) || BreaksTheLine(path_)) {
    return false;
  }
  return std::none_of(headers_.begin(), headers_.end(), [](const auto& header) {
    return BreaksTheLine(header.first) || BreaksTheLine(header.second);
  });
}

void HttpRequestBase::Complete(HttpResponse response) {
  // The callback is moved out and the member emptied before the call, so a Complete made from
  // inside the callback finds nothing to run.
  HttpCompletion completion = std::exchange(completion_, nullptr);
  if (completion) {
    completion(*this, std::move(response));
  }
}

std::unique_ptr<HttpRequest> HttpRequest::Create(std::string method, std::string_view url,
                                                 HeaderMap headers, std::string_view token,
                                                 std::string_view superPropertiesOverride,
                                                 HttpCompletion completion) {
  // The constructor is not public, so std::make_unique could not call it.
  std::unique_ptr<HttpRequest> request(new HttpRequest(std::move(method), std::move(headers)));
  request->SetUrl(url);
  request->SetToken(token);
  request->completion_ = std::move(completion);
  request->SetHeader("X-Super-Properties", superPropertiesOverride.empty()
                                               ? GetBase64SuperProperties()
                                               : std::string(superPropertiesOverride));
  request->SetHeader("User-Agent", GetUserAgent());
  return request;
}

std::unique_ptr<HttpRequest> HttpRequest::Create(std::string method, std::string_view url,
                                                 HttpCompletion completion) {
  return Create(std::move(method), url, {}, {}, {}, std::move(completion));
}

}  // namespace discord::http

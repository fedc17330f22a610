// The client of Discord's HTTP API: binds requests to the API base address and to the current
// authorization value, hands them to the HTTP client, logs every finished call and passes the
// response on.
//
// Every response callback is called exactly once, on the loop thread, with whatever ended the
// exchange: a reply of any status, or a transport failure (status 0 and its text). No retry, no
// queue of its own, no rate-limit handling. Loop thread only.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "websocket/http_request.h"
#include "websocket/http_response.h"

namespace discord {

class WebSocketClient;

// Writes the log line of a finished API call: verbose on success, error otherwise.
void HandleApiResponse(const http::HttpRequestBase& request, const http::HttpResponse& response);

class ApiClient {
 public:
  using ResponseCallback = std::function<void(http::HttpResponse response)>;

  ApiClient(std::shared_ptr<WebSocketClient> client, std::string apiBase);

  // Sent as "Authorization" (already in its sent form, "Bearer ..." for bearer tokens); empty
  // means no such header. Requests copy it when they are built.
  void SetAuthorization(std::string value) { authorization_ = std::move(value); }
  const std::string& Authorization() const { return authorization_; }

  // `path` starts with "/" and may carry a query. A null body sends no body.
  void ExecuteRequest(const std::string& method, const std::string& path, ResponseCallback callback,
                      const Json::Value& body = Json::Value());
  void SendHttpRequest(const std::string& method, const std::string& url, const Json::Value& body,
                       ResponseCallback callback, const std::string& authorization,
                       const std::string& superPropertiesOverride);

  // POST /users/<id>/messages with {"content": ...} and, only when `metadata` is not empty,
  // "metadata" holding its entries as texts. The content is sent as given.
  void SendUserMessage(uint64_t recipientId, const std::string& content,
                       const std::map<std::string, std::string>& metadata,
                       ResponseCallback callback);

 private:
  std::shared_ptr<WebSocketClient> client_;
  std::string authorization_;
  std::string superPropertiesOverride_;
  std::string apiBase_;
};

}  // namespace discord

/*
 * Turns API calls into HTTP requests and reports how they ended. SendUserMessage builds a JSON
 * body and goes through ExecuteRequest, which adds the base address and the stored header values;
 * SendHttpRequest then builds the request and hands it to the WebSocket client. The caller's
 * callback is wrapped, so the log line is written before the caller sees the response.
 */
#include "websocket/api_client.h"

#include <utility>

#include "common/checks.h"
#include "websocket/sdk_logger.h"
#include "websocket/websocket_client_websocketpp.h"

namespace discord {

void HandleApiResponse(const http::HttpRequestBase& request, const http::HttpResponse& response) {
  // Both tests are needed: a reply such as 400 can come with an empty error text and fails on its
  // status alone.
  if (response.Error().empty() && IsSuccessfulStatusCode(response.Status())) {
    DISCORD_LOG(Verbose, request.Method(), " request to ", request.Url(),
                " completed successfully with status: ", response.Status());
    return;
  }
  DISCORD_LOG(Error, request.Method(), " to ", request.Url(), " failed.",
              " Error: ", response.Error(), " HTTPStatus: ", response.Status(),
              " ResponseBody: ", response.GetBodyAsString());
}

ApiClient::ApiClient(std::shared_ptr<WebSocketClient> client, std::string apiBase)
    : client_(std::move(client)), apiBase_(std::move(apiBase)) {}

void ApiClient::ExecuteRequest(const std::string& method, const std::string& path,
                               ResponseCallback callback, const Json::Value& body) {
  SendHttpRequest(method, apiBase_ + path, body, std::move(callback), authorization_,
                  superPropertiesOverride_);
}

void ApiClient::SendHttpRequest(const std::string& method, const std::string& url,
                                const Json::Value& body, ResponseCallback callback,
                                const std::string& authorization,
                                const std::string& superPropertiesOverride) {
  // Tested before the move below; an empty std::function would otherwise throw only when the
  // response arrives.
  DISCORD_CHECK(callback != nullptr, "an API call needs a response callback");
  std::unique_ptr<http::HttpRequest> request =
      http::HttpRequest::Create(method, url, HeaderMap{}, authorization, superPropertiesOverride,
                                [callback = std::move(callback)](const http::HttpRequestBase& sent,
                                                                 http::HttpResponse response) {
                                  // Logged first, because the next line moves the response away.
                                  HandleApiResponse(sent, response);
                                  callback(std::move(response));
                                });
  // An empty object is not null and would still be set as a body.
  if (!body.isNull()) {
    request->SetBody(body);
  }
  client_->ExecuteHttpRequestImpl(std::move(request));
}

void ApiClient::SendUserMessage(uint64_t recipientId, const std::string& content,
                                const std::map<std::string, std::string>& metadata,
                                ResponseCallback callback) {
  Json::Value body(Json::objectValue);
  body["content"] = content;
  if (!metadata.empty()) {
    // The assignment yields a reference to the member inside body, so the loop fills it in place.
    Json::Value& members = body["metadata"] = Json::Value(Json::objectValue);
    for (const auto& [key, value] : metadata) {
      members[key] = value;
    }
  }
  ExecuteRequest("POST", "/users/" + std::to_string(recipientId) + "/messages", std::move(callback),
                 body);
}

}  // namespace discord

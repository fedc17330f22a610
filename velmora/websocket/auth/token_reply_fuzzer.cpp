// A reply of the token endpoints: the first byte picks the status and whether the JSON content
// type is set, the rest is the body. Both readers must always finish, and a token must never be
// given out with a failed result.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "websocket/auth/token_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static constexpr discord::HttpStatusCode kStatuses[] = {0, 200, 204, 400, 401, 429, 302, 500};
  discord::http::HttpResponse response;
  if (size > 0) {
    response.SetStatus(kStatuses[data[0] % 8]);
    if ((data[0] & 0x80) == 0) {
      response.Headers()["Content-Type"] = "application/json";
    }
    response.TakeBuffer().assign(data + 1, data + size);
  }
  const discord::auth::TokenExchange exchange = discord::auth::ReadTokenReply(response);
  if (!exchange.result.successful && !exchange.accessToken.empty()) {
    __builtin_trap();
  }
  if (exchange.result.successful && response.GetJson().isObject() == false) {
    __builtin_trap();
  }
  (void)discord::auth::ReadTokenInfo(response, std::chrono::system_clock::now());
  return 0;
}

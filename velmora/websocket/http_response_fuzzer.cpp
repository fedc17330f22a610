// A reply of the service: the first byte picks the status and whether the JSON content type is
// set, the rest is the body. The result must always be built.
#include <cstddef>
#include <cstdint>

#include "websocket/http_response.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static constexpr discord::HttpStatusCode kStatuses[] = {0, 200, 400, 429, 502};
  discord::http::HttpResponse response;
  if (size > 0) {
    response.SetStatus(kStatuses[data[0] % 5]);
    if ((data[0] & 0x80) == 0) {
      response.Headers()["Content-Type"] = "application/json";
    }
    response.TakeBuffer().assign(data + 1, data + size);
  }
  const discord::ClientResult result = response.GetApiResult();
  if (result.successful != discord::IsSuccessfulStatusCode(response.Status())) {
    __builtin_trap();
  }
  (void)result.ToString();
  return 0;
}

// Every reply body from GoFile goes through these checks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "upload/gofile_reply.h"

// Runs the input as the body of a 200 reply. The verdict of ensure_success is ignored so that the
// parser also sees bodies without an "ok" status.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  upload::http::Response reply;
  reply.status = 200;
  reply.body.assign(reinterpret_cast<const char*>(data), size);
  auto response = upload::gofile::bounded_response(reply);
  if (!response) return 0;
  (void)upload::gofile::ensure_success(*response, true);
  if (auto parsed = upload::gofile::parse_upload_response(response->body, "gofile.test")) {
    // Whatever parses must carry a well-formed code and id; abort() makes the fuzzer report an
    // input that breaks this.
    if (!upload::gofile::is_gofile_code(parsed->download_code) ||
        !upload::gofile::is_gofile_code(parsed->content_id)) {
      std::abort();
    }
  }
  return 0;
}

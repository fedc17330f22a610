// Every reply body of the Tolvane Drop API goes through these readers and checks.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "upload/tolvane_errors.h"
#include "upload/tolvane_messages.h"
#include "upload/tolvane_validators.h"

// libFuzzer calls this once per input. Results are thrown away: a refusal is a normal outcome, and
// only a crash, hang or sanitizer report counts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  using namespace upload::tolvane;
  (void)read_device_response(body);
  (void)read_upload_view(body);
  // The validators run only on bodies that read as a full creation reply.
  if (auto created = read_create_upload_response(body)) {
    (void)validate_upload_id(created->upload_id);
    (void)validate_share_url(created->share_url, created->upload_id, "drop.example");
    (void)validate_upload_url(created->upload_url, created->upload_id, "objects.example");
    (void)validate_required_headers(created->required_headers, created->upload_id, "text/plain",
                                    42);
  }
  // The same bytes also go through the error mapping, under a fixed status.
  upload::http::Response reply;
  reply.status = 429;
  reply.body = std::string(body);
  (void)api_status_error(reply);
  return 0;
}

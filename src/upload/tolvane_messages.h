#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "upload/upload_input.h"

namespace upload::tolvane {

// The JSON messages of the Tolvane Drop API. Readers ignore unknown keys, refuse repeated
// fields and anything after the value; their failure texts name the record
// ("struct CreateUploadResponse") and only ever reach an error's internal cause.

struct DeviceResponse {
  std::string device_id;
  std::string device_token;
};

struct CreateUploadResponse {
  std::string upload_id;
  std::string upload_url;
  std::map<std::string, std::string> required_headers;  // names in any letter case
  std::string share_url;
};

struct UploadView {
  std::string share_url;
  std::string expires_at;  // as the service wrote it; never parsed
};

tl::expected<DeviceResponse, std::string> read_device_response(std::string_view body);
tl::expected<CreateUploadResponse, std::string> read_create_upload_response(std::string_view body);
tl::expected<UploadView, std::string> read_upload_view(std::string_view body);

// Compact JSON bodies, keys in this order.
// {"fileName","title","description","contentType","sizeBytes","expiresInSeconds"}; the
// lifetime is clamped to 3,600..604,800.
std::string create_upload_body(const UploadInput& input);
// {"checksumSha256"}
std::string complete_upload_body(std::string_view checksum_hex);
// {"expiresInSeconds"}, clamped like the creation's.
std::string renew_upload_body(std::uint64_t lifetime_seconds);

}  // namespace upload::tolvane

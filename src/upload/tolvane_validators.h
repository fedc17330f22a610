#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "error/app_error.h"
#include "upload/url.h"

namespace upload::tolvane {

// Checks of what the service hands back, before any of it is used. Each failure is
// "TOLVANE_INVALID_RESPONSE" with the reason named below as internal cause. Hosts are compared
// as host and non-default port ("drop.example", "localhost:8443").

// Exactly 16 bytes of ASCII letters, digits, "_" and "-": "invalid upload id".
tl::expected<void, error::AppError> validate_upload_id(std::string_view id);

// https on `share_host`, no user or password, no query or fragment (an empty "?" or "#"
// counts), path exactly "/d/" + id: "unexpected share URL" (or the URL parser's text).
tl::expected<Url, error::AppError> validate_share_url(std::string_view url, std::string_view id,
                                                      std::string_view share_host);

// A presigned address: https on `storage_host`, no user or password, no fragment, path
// exactly "/tolvane-drop-production/uploads/" + id, and a query with a non-empty
// X-Amz-Credential, X-Amz-Algorithm "AWS4-HMAC-SHA256", a 64-byte X-Amz-Signature and
// X-Amz-Expires 1..300 (a repeated key counts by its last value): "unexpected storage URL".
tl::expected<Url, error::AppError> validate_upload_url(std::string_view url, std::string_view id,
                                                       std::string_view storage_host);

// The headers the storage PUT must carry: exactly content-type (equal to `content_type`),
// if-none-match "*", x-amz-meta-upload-id (the id) and x-amz-meta-expected-size (`size` in
// plain decimal), names in any case but each once. An unknown or repeated name gives
// "unexpected upload headers", a missing one or a wrong value "missing or invalid upload
// headers". Returns them with lower-cased names.
tl::expected<std::map<std::string, std::string>, error::AppError> validate_required_headers(
    const std::map<std::string, std::string>& headers, std::string_view id,
    std::string_view content_type, std::uint64_t size);

}  // namespace upload::tolvane

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "error/app_error.h"
#include "upload/https_client.h"

namespace upload::gofile {

// One GoFile reply: its status and its whole body, valid UTF-8, at most 65,536 bytes.
struct GoFileResponse {
  std::uint16_t status = 0;
  std::string body;
};

// What an upload reply tells us.
struct ParsedUpload {
  std::string content_id;     // GoFile's folder id, or the download code when it names none
  std::string download_code;  // last segment of the download page
  std::string download_page;  // the validated share link, normalised
  std::optional<std::string> guest_token;
};

// "UPLOAD_SERVICE_ERROR" "GoFile ne peut pas être joint." with the transport's text.
error::AppError gofile_network_error(std::string transport_text);

// The reply's status and body, or "UPLOAD_SERVICE_ERROR" for a body that is too large
// (declared or read), unreadable or not UTF-8.
tl::expected<GoFileResponse, error::AppError> bounded_response(const http::Response& reply);

// Success for a 2xx reply whose JSON "status" is "ok"; with `allow_not_found`, also for a 404
// or a 2xx "status" containing "notfound" in any case. A non-2xx status maps to
// GOFILE_TOO_LARGE (413), GOFILE_RATE_LIMIT (429), GOFILE_UNAVAILABLE (5xx) or GOFILE_ERROR,
// with context "status"; any other 2xx body is "UPLOAD_SERVICE_ERROR".
tl::expected<void, error::AppError> ensure_success(const GoFileResponse& response,
                                                   bool allow_not_found);

// Reads an upload reply's "data": the download page must be https on `share_host` with a path
// "/d/<code>", no query, fragment or user; the content id and guest token are taken when they
// are well-formed. Every failure is "UPLOAD_SERVICE_ERROR" with its own message.
tl::expected<ParsedUpload, error::AppError> parse_upload_response(std::string_view body,
                                                                  std::string_view share_host);

// 1 to 128 ASCII letters, digits, "_" and "-": the shape of download codes and content ids.
bool is_gofile_code(std::string_view text);

}  // namespace upload::gofile

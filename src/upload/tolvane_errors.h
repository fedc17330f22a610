#pragma once

#include <string>

#include "error/app_error.h"
#include "upload/https_client.h"

namespace upload::tolvane {

// "TOLVANE_NETWORK": no reply (connection, TLS, time-out, or the body failed).
error::AppError network_error(std::string transport_text);
// "TOLVANE_INVALID_RESPONSE", not recoverable: the service answered something we refuse to use.
error::AppError invalid_response(std::string reason);
// "TOLVANE_STORAGE_UNAVAILABLE" with context "status": the object storage refused the upload.
error::AppError storage_error(int status);
// "TOLVANE_UNAVAILABLE" with the HTTPS client's text: the client could not be built.
error::AppError client_start_error(std::string cause);
// "HASH_ERROR": the digest of the streamed bytes cannot be finished.
error::AppError hash_error();

// The error for a reply whose status is not 2xx (a 2xx handed in by a caller that accepts only
// other ones counts as refused). The reply's own "error"."message" replaces the default text
// when the body is small enough, complete and well-formed; context "status" is always set.
error::AppError api_status_error(const http::Response& reply);

// The body of a successful reply, or the error for a body that cannot be used: declared or
// actual size above the limit ("oversized response") or a failed read (TOLVANE_NETWORK).
tl::expected<std::string, error::AppError> bounded_body(const http::Response& reply);

}  // namespace upload::tolvane

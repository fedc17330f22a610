#pragma once

#include <string>

#include "error/app_error.h"

namespace upload {

// Errors that both upload clients raise.

// "UPLOAD_CANCELLED": the job's token fired before the transfer's reply came in.
error::AppError cancelled_error();
// "FILE_READ_ERROR": the prepared file cannot be opened; `cause` is the system's text.
error::AppError file_read_error(std::string cause);

}  // namespace upload

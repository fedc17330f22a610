/*
 * Builds the errors shared by the upload clients and forces a link lifetime into the accepted
 * range.
 */
#include "upload/upload_errors.h"

#include <algorithm>

#include "error/codes.h"
#include "upload/upload_input.h"

namespace upload {

error::AppError cancelled_error() {
  return error::AppError(error::codes::kUploadCancelled, "L’upload a été annulé.");
}

error::AppError file_read_error(std::string cause) {
  return error::AppError(error::codes::kFileReadError,
                         "Le fichier préparé ne peut pas être ouvert.")
      .internal_cause(std::move(cause));
}

std::uint64_t clamp_lifetime(std::uint64_t seconds) {
  // For example, 60 becomes 3600, 700000 becomes 604800, and 7200 stays as it is.
  return std::clamp(seconds, kMinLifetimeSeconds, kMaxLifetimeSeconds);
}

}  // namespace upload

/*
 * Builds the errors for failures around a command's own work and turns an application error into
 * its rejection text.
 */
#include "commands/command_error.h"

namespace commands {

error::AppError lock_error(runtime::PoisonedError) {
  return error::AppError("STATE_LOCK_ERROR",
                         "The local application state is temporarily unavailable.");
}

error::AppError join_error(std::string_view failure) {
  // The page-facing message stays fixed; the detail travels separately as the cause.
  return error::AppError("BACKGROUND_TASK_ERROR", "A local background task failed.")
      .internal_cause(std::string(failure));
}

std::string command_error_json(const error::AppError& error) { return error.to_json_text(); }

}  // namespace commands

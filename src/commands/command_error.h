#pragma once

#include <string>
#include <string_view>

#include "error/app_error.h"
#include "runtime/guarded.h"

namespace commands {

// "STATE_LOCK_ERROR": one of the state's mutexes is poisoned. The mark stays, so every later
// command that needs the same mutex fails the same way until the process ends.
error::AppError lock_error(runtime::PoisonedError);

// "BACKGROUND_TASK_ERROR": a blocking-pool task ended without a result. `failure` is kept as
// internal cause only.
error::AppError join_error(std::string_view failure);

// The rejection value of a failed command: the error's JSON object as text.
std::string command_error_json(const error::AppError& error);

}  // namespace commands

#pragma once

#include <string>

namespace error {

// A JSON text or value that could not be read (syntax, or a record reader's refusal such as
// "missing field `locale`"), or a JSON value that could not be written. `message` names the
// reason; it is for diagnostics and for the command layer's argument errors, never shown as a
// user sentence on its own. Converts to "SERIALIZATION_ERROR" through AppError::from.
struct JsonError {
  std::string message;
};

}  // namespace error

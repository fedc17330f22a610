/*
 * Wraps nlohmann's dump; an indent of -1 keeps everything on one line.
 */
#include "models/json_text.h"

namespace models {

std::string dump_compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace models

/*
 * Turns one input line into a Request, checking JSON syntax, then the object type, then the
 * command, and returning at the first failure with a reason. Malformed input is reported through
 * the result, not by a parser exception.
 */
#include "request_line.h"

namespace driver {

tl::expected<Request, BadRequest> parse_request_line(std::string_view line) {
  auto value = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return tl::make_unexpected(BadRequest{nullptr, "the line is not JSON"});
  if (!value.is_object()) {
    return tl::make_unexpected(BadRequest{nullptr, "the request is not a JSON object"});
  }
  Request request;
  // Read before the command is checked, so that a refusal over the command can still carry the id.
  if (auto id = value.find("id"); id != value.end()) request.id = *id;
  auto command = value.find("command");
  if (command == value.end() || !command->is_string()) {
    return tl::make_unexpected(BadRequest{request.id, "the request has no \"command\" string"});
  }
  request.command = command->get<std::string>();
  // A null counts as absent; a value of another JSON type is copied as it is.
  if (auto args = value.find("args"); args != value.end() && !args->is_null()) {
    request.args = *args;
  } else {
    request.args = nlohmann::json::object();
  }
  return request;
}

}  // namespace driver

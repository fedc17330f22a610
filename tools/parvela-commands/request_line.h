#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace driver {

// One input line of the command driver: {"id": <any JSON>, "command": "<name>", "args": {...}}.
// "args" may be absent (no arguments); other members are ignored.
struct Request {
  nlohmann::json id;
  std::string command;
  nlohmann::json args;
};

// A line that is not a request still gets its one answer: the id when one could be read
// (else null) and the reason.
struct BadRequest {
  nlohmann::json id;
  std::string reason;
};

tl::expected<Request, BadRequest> parse_request_line(std::string_view line);

}  // namespace driver

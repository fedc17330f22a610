#pragma once

#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace shell {

// {"kind": "invoke", "command": <name>, "args": {...}}: a command of the core.
struct InvokeMessage {
  std::string command;
  nlohmann::json args;  // always an object
};

// {"kind": "shell", "op": <operation>, "args": {...}}: an operation of the shell itself.
struct ShellMessage {
  std::string op;
  nlohmann::json args;  // always an object
};

using PageMessage = std::variant<InvokeMessage, ShellMessage>;

// Reads one message of the page bridge from its JSON text. A missing or null "args" is an empty
// object. Refuses, with a reason for the page, anything else: text that is not JSON, an unknown
// kind, a name that is not a string, arguments that are not an object.
tl::expected<PageMessage, std::string> parse_page_message(std::string_view json_text);

// The reply envelopes the page bridge expects; `value_json` and `error_json` are complete JSON
// texts.
std::string ok_envelope(std::string_view value_json);
std::string error_envelope(std::string_view error_json);
// An error envelope whose error is `text` as a JSON string.
std::string error_text_envelope(std::string_view text);

}  // namespace shell

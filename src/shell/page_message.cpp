/*
 * Turns the JSON text a page sends into a typed message, and builds the JSON texts that answer it.
 * Parsing checks the outer object, then its kind, then the arguments, and last the name that the
 * kind calls for; the first check that fails supplies the error. Extra members are ignored.
 */
#include "shell/page_message.h"

namespace shell {
namespace {

// The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
// throw.
std::string dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

tl::expected<nlohmann::json, std::string> read_args(const nlohmann::json& message) {
  auto found = message.find("args");
  if (found == message.end() || found->is_null()) return nlohmann::json::object();
  if (!found->is_object()) return tl::make_unexpected("The message arguments must be an object.");
  return *found;
}

// The key goes into the error text as well: a missing "op" gives "The message has no op name."
tl::expected<std::string, std::string> read_name(const nlohmann::json& message,
                                                 std::string_view key) {
  auto found = message.find(key);
  if (found == message.end() || !found->is_string()) {
    return tl::make_unexpected("The message has no " + std::string(key) + " name.");
  }
  return found->get<std::string>();
}

}  // namespace

tl::expected<PageMessage, std::string> parse_page_message(std::string_view json_text) {
  // With exceptions off, a syntax error comes back as a discarded value, which the next check
  // catches together with valid JSON of another type.
  auto message = nlohmann::json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded() || !message.is_object()) {
    return tl::make_unexpected("The page sent a message that is not a JSON object.");
  }
  auto kind = message.find("kind");
  if (kind == message.end() || !kind->is_string()) {
    return tl::make_unexpected("The page sent a message of no known kind.");
  }
  auto args = read_args(message);
  if (!args) return tl::make_unexpected(args.error());
  if (*kind == "invoke") {
    auto command = read_name(message, "command");
    if (!command) return tl::make_unexpected(command.error());
    return InvokeMessage{std::move(*command), std::move(*args)};
  }
  if (*kind == "shell") {
    auto op = read_name(message, "op");
    if (!op) return tl::make_unexpected(op.error());
    return ShellMessage{std::move(*op), std::move(*args)};
  }
  return tl::make_unexpected("The page sent a message of no known kind.");
}

std::string ok_envelope(std::string_view value_json) {
  // The value is pasted in unparsed: "null" gives {"ok":true,"value":null}.
  return R"({"ok":true,"value":)" + std::string(value_json) + "}";
}

std::string error_envelope(std::string_view error_json) {
  return R"({"ok":false,"error":)" + std::string(error_json) + "}";
}

std::string error_text_envelope(std::string_view text) {
  // Going through a JSON string value escapes quotes and line breaks before the text is pasted in.
  return error_envelope(dump(nlohmann::json(std::string(text))));
}

}  // namespace shell

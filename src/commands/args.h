#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace commands {

// Reads the arguments of one command invocation from the page's JSON object, key by key.
//
// A failure is the shell's plain-text rejection, not an application error:
//   "command <name> missing required key <key>"            when the key is absent;
//   "invalid args `<key>` for command `<name>`: <reason>"  when the value has the wrong kind.
// A non-object argument value holds no keys at all.
class Args {
 public:
  using Rejection = std::string;
  template <typename T>
  using Result = tl::expected<T, Rejection>;

  Args(std::string_view command, const nlohmann::json& object);

  Result<std::string> text(std::string_view key) const;
  // A string, or none when the value is null or the key is absent.
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<std::vector<std::string>> texts(std::string_view key) const;
  // A non-negative integer without fraction that fits 64 bits.
  Result<std::uint64_t> u64(std::string_view key) const;

  // A record read by `reader`, a callable from `const nlohmann::json&` to
  // tl::expected<Record, std::string> whose error text is the reader's reason.
  template <typename Reader>
  auto record(std::string_view key, Reader&& reader) const
      -> Result<typename decltype(reader(std::declval<const nlohmann::json&>()))::value_type> {
    auto value = find(key);
    if (!value) return tl::make_unexpected(std::move(value).error());
    auto read = reader(**value);
    if (!read) return tl::make_unexpected(invalid(key, read.error()));
    return std::move(read).value();
  }

  Rejection missing(std::string_view key) const;
  Rejection invalid(std::string_view key, std::string_view reason) const;

 private:
  Result<const nlohmann::json*> find(std::string_view key) const;

  std::string command_;
  const nlohmann::json& object_;
};

// How a JSON value is named in a reason text: `integer `5``, `string "x"`, `null`, `sequence`.
std::string describe_json(const nlohmann::json& value);

}  // namespace commands

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace secrets::keyring {

// The system keychain, reached through the Secret Service over the session D-Bus: items under
// the attribute service "com.tolvane.parvela", one per account. Every call blocks on D-Bus, so
// callers must hold no lock across it.
//
// A failure is the layer's own text (the D-Bus or Secret Service message). A missing item is not
// a failure: `lookup` gives absence and `clear` succeeds. An empty account is refused by every
// call, and a stored secret that is not UTF-8 text is a failure of `lookup`.

inline constexpr std::string_view kService = "com.tolvane.parvela";

tl::expected<std::optional<std::string>, std::string> lookup(std::string_view account);
tl::expected<void, std::string> store(std::string_view account, std::string_view secret);
tl::expected<void, std::string> clear(std::string_view account);

}  // namespace secrets::keyring

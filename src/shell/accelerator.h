#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell {

// Turns an accelerator text of the settings ("CommandOrControl+Shift+Space": modifier names and
// one key joined by "+") into the form the X11 key grabber takes ("<Control><Shift>space").
// Names are matched without regard to case. None for a text it cannot read: no key, two keys,
// an unknown name, an empty part, or a repeated modifier; a caller treats that like a shortcut
// that cannot be grabbed.
std::optional<std::string> to_x11_accelerator(std::string_view accelerator);

}  // namespace shell

// Header map of the HTTP layer: names compared without regard to ASCII letter case.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

namespace discord {

struct CaseInsensitiveHash {
  size_t operator()(std::string_view name) const;
};

struct CaseInsensitiveEquals {
  bool operator()(std::string_view a, std::string_view b) const;
};

// Setting a name that is present under any spelling replaces the value and keeps the spelling
// it was first inserted with (insert_or_assign / operator[]). The order of entries means nothing.
using HeaderMap =
    std::unordered_map<std::string, std::string, CaseInsensitiveHash, CaseInsensitiveEquals>;

}  // namespace discord

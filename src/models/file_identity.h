#pragma once

#include <cstdint>

namespace models {

// Which file on disk a draft was made from (device and inode numbers), so that a file replaced
// after it was added, or a link put in its place, is never sent in its stead.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

}  // namespace models

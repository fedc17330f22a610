#include "files/large_pages.h"

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace files {

void advise_large_pages(std::string& buffer) {
  constexpr std::size_t kLargePage = 2 << 20;
  if (buffer.capacity() < 4 * kLargePage) return;
  auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
  std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
  std::uintptr_t last = (begin + buffer.capacity()) & ~(kLargePage - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace files

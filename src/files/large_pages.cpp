#include "files/large_pages.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

#include "util/spread_work.h"

namespace files {
namespace {

constexpr std::size_t kLargePage = 2 << 20;
// Below this, one thread takes the pages: starting others would cost more than it saves.
constexpr std::size_t kBytesPerThread = 8 * kLargePage;

struct Range {
  std::uintptr_t first;
  std::uintptr_t last;
};

// The whole large pages inside [data, data + bytes), or an empty range for a small buffer.
Range large_page_range(const void* data, std::size_t bytes) {
  if (bytes < 4 * kLargePage) return {0, 0};
  auto begin = reinterpret_cast<std::uintptr_t>(data);
  std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
  std::uintptr_t last = (begin + bytes) & ~(kLargePage - 1);
  return last > first ? Range{first, last} : Range{0, 0};
}

void populate(std::uintptr_t first, std::uintptr_t last) {
  // Refused on kernels without it; the pages are then taken as they are first written.
  ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
}

// Advises large pages for `range`; false when it is empty.
bool advise(Range range) {
  if (range.last == range.first) return false;
  ::madvise(reinterpret_cast<void*>(range.first), range.last - range.first, MADV_HUGEPAGE);
  return true;
}

}  // namespace

void advise_large_pages(std::string& buffer) {
  advise(large_page_range(buffer.data(), buffer.capacity()));
}

void take_pages_ahead(void* data, std::size_t bytes) {
  Range range = large_page_range(data, bytes);
  if (!advise(range)) return;
  std::size_t length = range.last - range.first;
  // Taken ahead by one thread, the pages cost more than when the writes take them one by one
  // (measured on a virtual machine): only several threads at once make it worth it.
  std::size_t slices = std::min(util::usable_processors(), length / kBytesPerThread);
  if (slices < 2) return;
  // Slices of whole large pages, the last one taking what is left.
  std::size_t slice = (length / slices) & ~(kLargePage - 1);
  util::spread_work(slices, slices, [&](std::size_t, std::size_t index) {
    std::uintptr_t first = range.first + index * slice;
    populate(first, index + 1 == slices ? range.last : first + slice);
  });
}

}  // namespace files

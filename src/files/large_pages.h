#pragma once

#include <cstddef>
#include <string>

namespace files {

// Asks the system to back the capacity of `buffer` with large pages where it offers them on
// request. A large text or answer is written once into fresh memory, where taking each 4 KiB
// page can cost more than filling it. Only advice: small buffers are left alone, and the buffer
// works the same when the advice is refused.
void advise_large_pages(std::string& buffer);

// The same advice for `bytes` bytes at `data`, then, where several processors can share the
// work, those pages taken at once on several threads: a large buffer about to be filled by one
// thread then finds its memory in place instead of stopping at every fresh page. `data` must be
// memory the caller owns (the capacity of a container counts); its content is left as it is.
// Only advice too.
void take_pages_ahead(void* data, std::size_t bytes);

}  // namespace files

#pragma once

#include <string>

namespace files {

// Asks the system to back the capacity of `buffer` with large pages where it offers them on
// request. A large text or answer is written once into fresh memory, where taking each 4 KiB
// page can cost more than filling it. Only advice: small buffers are left alone, and the buffer
// works the same when the advice is refused.
void advise_large_pages(std::string& buffer);

}  // namespace files

// Whatever the bytes, the validator's strides over ASCII must agree with decoding the text one
// character at a time.
#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "files/utf8.h"

namespace {

bool valid_one_by_one(const uint8_t* data, int32_t size) {
  for (int32_t i = 0; i < size;) {
    UChar32 c = 0;
    U8_NEXT(data, i, size, c);
    if (c < 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const bool valid = files::utf8::is_valid(bytes);
  if (valid != valid_one_by_one(data, static_cast<int32_t>(size))) std::abort();
  if (!files::utf8::is_valid(files::utf8::lossy(bytes))) std::abort();
  return 0;
}

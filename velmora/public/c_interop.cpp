/*
 * Copies text across the C boundary both ways, into a std::string coming in and into Discord_Alloc
 * memory going out, and logs exceptions stopped there.
 */
#include "public/c_interop.h"

#include <openssl/crypto.h>

#include <cstring>
#include <new>

#include "websocket/sdk_logger.h"

namespace discord::cvelmora {

std::string FromC(const Discord_String& text) {
  // An empty text may carry a null pointer, so ptr is not touched.
  if (text.size == 0) {
    return {};
  }
  return std::string(reinterpret_cast<const char*>(text.ptr), text.size);
}

Discord_String NewCString(std::string_view text) {
  auto* bytes = static_cast<uint8_t*>(Discord_Alloc(text.size()));
  if (bytes == nullptr) {
    throw std::bad_alloc();
  }
  if (!text.empty()) {
    std::memcpy(bytes, text.data(), text.size());
  }
  return Discord_String{bytes, text.size()};
}

void FreeCString(Discord_String& text) noexcept {
  Discord_Free(text.ptr);
  // Clearing the record makes a repeated call free NULL, which does nothing.
  text = Discord_String{nullptr, 0};
}

void ReportCaught(const char* function) noexcept {
  DISCORD_LOG(Error, "An exception was stopped at ", function);
}

}  // namespace discord::cvelmora

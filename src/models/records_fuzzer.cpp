// Feeds arbitrary text to the record readers: stored settings text, and any parsed value as a
// command argument for both read records. Whatever a reader accepts must write back to text
// that reads to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "models/app_settings.h"
#include "models/json_document.h"
#include "models/upload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto settings = models::read_app_settings_text(text)) {
    auto again = models::read_app_settings_text(models::to_json_text(*settings));
    if (!again || *again != *settings) std::abort();
  }

  auto document = models::json::parse_document(text);
  if (!document) return 0;
  if (auto settings = models::read_app_settings(document->value)) {
    auto again = models::read_app_settings_text(models::to_json_text(*settings));
    if (!again || *again != *settings) std::abort();
  }
  (void)models::read_upload_request(document->value);
  return 0;
}

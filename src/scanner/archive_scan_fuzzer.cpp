// Scans arbitrary bytes as a ZIP archive held in memory: whatever the central directory claims,
// the scan must end, read within its budget and never touch the file system.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "scanner/archive_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto result = scanner::scan_archive_bytes("fuzz-draft", bytes, "input.zip");
  if (result && result->bytes_scanned > scanner::kArchiveTextBudget) std::abort();
  return 0;
}

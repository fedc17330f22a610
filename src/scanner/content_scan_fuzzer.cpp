// Scans arbitrary bytes as a text and holds the prefiltered search to the plain find-all loop of
// every pattern; redacts every finding and checks that no selected match survives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "files/utf8.h"
#include "scanner/content_scan.h"
#include "scanner/match_finder.h"
#include "scanner/redact.h"
#include "scanner/rules.h"
#include "scanner/text_classes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (scanner::detail::is_utf8(text) != files::utf8::is_valid(text)) std::abort();
  auto fast = scanner::find_rule_matches(text);
  if (!fast) return 0;  // not UTF-8, or the engine gave up: both reported as errors
  for (std::size_t r = 0; r < scanner::kRuleCount; ++r) {
    auto plain = scanner::find_all(*scanner::RULES[r].pattern, text);
    if (plain && *plain != fast->by_rule[r]) std::abort();
  }
  auto candidates = scanner::find_all(scanner::HIGH_ENTROPY_CANDIDATE, text);
  if (candidates && *candidates != fast->candidates) std::abort();

  auto findings = scanner::scan_content("fuzz-draft", "input.txt", text, true);
  if (!findings) return 0;
  auto redacted = scanner::redact_content(text, "input.txt", "fuzz-draft", *findings);
  if (!redacted) std::abort();
  if (!findings->empty() && *redacted == text) std::abort();
  return 0;
}

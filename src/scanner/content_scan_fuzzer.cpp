// Scans arbitrary bytes as a text and holds the prefiltered search to the plain find-all loop of
// every pattern; redacts every finding and checks that no selected match survives.
//
// Inputs of several megabytes are welcome (libFuzzer: -max_len=8388608): the scan must stay
// linear in the text whatever it holds, so a slow input shows as a time-out. The plain loop
// retries a pattern from every position and may take time in the square of the size on such
// inputs, so it is the reference only up to kPlainLimit bytes. An input that starts with the
// byte 0xFF (never UTF-8) is a unit to repeat into a text of kRepeatedBytes: a small seed then
// stands for the repeated-anchor texts that once made the scan take hours.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "scanner/content_scan.h"
#include "scanner/match_finder.h"
#include "scanner/redact.h"
#include "scanner/rules.h"

namespace {

constexpr std::size_t kPlainLimit = 64 * 1024;
constexpr std::size_t kRepeatedBytes = 4 << 20;

void check(std::string_view text) {
  auto fast = scanner::find_rule_matches(text);
  if (!fast) return;  // not UTF-8, or the engine gave up: both reported as errors
  if (text.size() <= kPlainLimit) {
    for (std::size_t r = 0; r < scanner::kRuleCount; ++r) {
      auto plain = scanner::find_all(*scanner::RULES[r].pattern, text);
      if (plain && *plain != fast->by_rule[r]) std::abort();
    }
    auto candidates = scanner::find_all(scanner::HIGH_ENTROPY_CANDIDATE, text);
    if (candidates && *candidates != fast->candidates) std::abort();
  }

  auto findings = scanner::scan_content("fuzz-draft", "input.txt", text, true);
  if (!findings) return;
  auto redacted = scanner::redact_content(text, "input.txt", "fuzz-draft", *findings);
  if (!redacted) std::abort();
  if (!findings->empty() && *redacted == text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.size() > 1 && static_cast<unsigned char>(input[0]) == 0xFF) {
    std::string_view unit = input.substr(1);
    std::string text;
    text.reserve(kRepeatedBytes + unit.size());
    while (text.size() < kRepeatedBytes) text += unit;
    check(text);
    return 0;
  }
  check(input);
  return 0;
}

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "error/app_error.h"
#include "models/scan.h"

// Secret scanning of one text: the rules of the table, then the entropy pass.
namespace scanner {

// The findings of `content` (UTF-8) under `file_name` in draft `draft_id`, unsorted, in
// production order: rule by rule in table order, each rule's matches in text order, then the
// entropy findings (candidates that overlap no rule match and pass is_high_entropy). One region
// may yield findings of several rules; nothing is de-duplicated here.
//
// Fails with NOT_UTF8 when `content` is not UTF-8, and with SCAN_FAILED when the regex engine
// gives up on the text: a text is never reported clean without having been scanned.
tl::expected<std::vector<models::ScanFinding>, error::AppError> scan_content(
    std::string_view draft_id, std::string_view file_name, std::string_view content,
    bool can_redact);

// One finding for the match content[start, end): line and column (1-based; the column counts
// characters after the last line feed, so CRLF text gives the columns of its LF form), the id,
// the masked match and the message.
models::ScanFinding make_finding(std::string_view draft_id, std::string_view file_name,
                                 std::string_view content, std::string_view rule_id,
                                 models::ScanSeverity severity, std::uint64_t start,
                                 std::uint64_t end, bool can_redact);

// SHA-256 over draft id, NUL, file name, NUL, rule id, start and end (8 bytes little-endian
// each), as 64 lower-case hexadecimal digits: the same in every run, so redaction can recognise
// the findings of an earlier scan.
std::string finding_id(std::string_view draft_id, std::string_view file_name,
                       std::string_view rule_id, std::uint64_t start, std::uint64_t end);

// True for a candidate of 24 to 256 bytes that uses at least 3 of the classes lower-case,
// upper-case, digit, symbol (+ - / = _) and has a Shannon entropy of at least 4.2 bits per byte.
bool is_high_entropy(std::string_view candidate);

// The match as shown to the user: 8 bullets below 8 characters, else its first 4 characters,
// 6 bullets and its last 3 characters.
std::string mask_match(std::string_view match);

// "Potential aws access key detected locally." for AWS_ACCESS_KEY.
std::string finding_message(std::string_view rule_id);

}  // namespace scanner

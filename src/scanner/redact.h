#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "error/app_error.h"
#include "models/scan.h"

namespace scanner {

// `text` with the match of every selected finding replaced by its rule's marker
// ("[REDACTED:GITHUB_TOKEN]"). The text is scanned again and a match is replaced when its
// finding id (which depends on `file_name` and `draft_id`, so both must be the ones the scan
// used) is among the selected ids; other fields of `selected` are not consulted. Selected spans
// that overlap are replaced together by the marker of the one that starts first, so that every
// byte of a selected span is hidden and no byte outside one changes. Without a selected match
// the text comes back unchanged.
//
// Fails like scan_content: NOT_UTF8, or SCAN_FAILED when the regex engine gives up.
tl::expected<std::string, error::AppError> redact_content(
    std::string_view text, std::string_view file_name, std::string_view draft_id,
    const std::vector<models::ScanFinding>& selected);

// Sharing may go on when no finding is high or critical, or when the user acknowledged them;
// otherwise SECRET_ACK_REQUIRED. Low and medium findings never block.
tl::expected<void, error::AppError> require_acknowledgement(const models::ScanResult& result,
                                                            bool acknowledged);

}  // namespace scanner

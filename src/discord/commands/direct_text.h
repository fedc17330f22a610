#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "error/app_error.h"
#include "models/draft.h"

namespace commands {

// The largest draft file read to send as a text message.
inline constexpr std::uint64_t kDirectTextFileLimit = 10'485'760;

// The text a draft would travel as in a direct message: the draft must have exactly one source
// and only text entries (no entries counts as all text; the kind is not consulted). An in-memory
// text is copied; a file is read as UTF-8 up to kDirectTextFileLimit bytes ("TEXT_LIMIT",
// "NOT_UTF8", "IO_ERROR"). None when the draft is not a single text. The caller decides whether
// the text is short enough to send as it is.
tl::expected<std::optional<std::string>, error::AppError> direct_text_content(
    const models::StoredDraft& stored);

}  // namespace commands

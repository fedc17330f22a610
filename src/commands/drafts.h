#pragma once

#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "error/app_error.h"
#include "models/draft.h"
#include "state/app_state.h"

namespace commands {

// Draft creation under the drafts lock, held for the whole creation (walking folders, sniffing
// files, reading the preview). Blocking: the dispatcher runs these on the blocking pool.
tl::expected<models::Draft, error::AppError> create_draft_from_text(
    const state::AppState& state, const std::string& text,
    const std::optional<std::string>& suggested_name);
tl::expected<models::Draft, error::AppError> create_draft_from_paths(
    const state::AppState& state, const std::vector<std::string>& paths);

}  // namespace commands

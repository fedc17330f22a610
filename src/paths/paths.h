#pragma once

#include <filesystem>
#include <string_view>

#include <tl/expected.hpp>

#include "error/app_error.h"

namespace paths {

// The application identifier, the name of the per-user folders below.
inline constexpr std::string_view kAppIdentifier = "com.tolvane.parvela";

// The per-user folders of the application: "$XDG_DATA_HOME/com.tolvane.parvela" (else
// "~/.local/share/...") for the database, and "$XDG_CACHE_HOME/com.tolvane.parvela" (else
// "~/.cache/...") for drafts and packed archives. A relative XDG value is ignored, as the XDG
// rules ask; the home folder is $HOME, else the user's account entry.
//
// Each call creates the folder (and its missing ancestors) and leaves it with mode 0700 when it
// belongs to this user: history, drafts and archives must not be readable by other users. A
// folder owned by someone else is used as it is. Failures are "IO_ERROR" with the reason as
// internal cause (no home folder, a path that is not a folder, a refused mkdir or chmod).
tl::expected<std::filesystem::path, error::AppError> data_dir();
tl::expected<std::filesystem::path, error::AppError> cache_dir();

}  // namespace paths

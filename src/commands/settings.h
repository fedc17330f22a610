#pragma once

#include <vector>

#include <tl/expected.hpp>

#include "error/app_error.h"
#include "models/app_settings.h"
#include "models/bootstrap_data.h"
#include "models/history_item.h"
#include "state/app_state.h"

namespace commands {

// Settings, upload history and chat send history for the page's first load. Purges the history
// rows whose remote copy was deleted longer ago than the retention allows (by creation time)
// first, all under one hold of the database lock so nobody sees the database in between.
// Blocking.
tl::expected<models::BootstrapData, error::AppError> get_bootstrap(const state::AppState& state);

// Validates and stores the settings; answers them exactly as received. Blocking.
tl::expected<models::AppSettings, error::AppError> save_settings(
    const state::AppState& state, const models::AppSettings& settings);

// The upload history, newest first; purges nothing.
tl::expected<std::vector<models::HistoryItem>, error::AppError> list_history(
    const state::AppState& state);

}  // namespace commands

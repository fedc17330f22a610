#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "error/app_error.h"

namespace app {

// The application as the core sees it: broadcast events to the page and the few window and
// shortcut operations that commands ask for. The desktop shell implements it over its windows;
// everything else (commands, upload progress, tests, the command driver) runs without a display
// behind it.
//
// Every operation may be called from any thread.
class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends `event` with `payload_json` (one complete JSON value) to every open window. Events
  // are best effort: with no window, or when delivery fails, the event is dropped silently and
  // the caller carries on.
  virtual void emit(std::string_view event, std::string_view payload_json) = 0;

  // Shows and focuses the Zuder Ovev window.
  virtual tl::expected<void, error::AppError> show_quick_drop() = 0;

  // Replaces the application's global shortcut with `shortcut`; when that cannot be installed
  // and `fallback` differs from it, installs `fallback` instead but still reports the failure.
  virtual tl::expected<void, error::AppError> register_quick_drop_shortcut(
      const std::string& shortcut, const std::optional<std::string>& fallback) = 0;
};

using AppHandlePtr = std::shared_ptr<AppHandle>;

}  // namespace app

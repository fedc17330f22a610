#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app_handle.h"

namespace app {

// An application handle without windows: it keeps every event it is asked to emit and every
// window or shortcut request, for tests and headless runs. Window and shortcut requests succeed
// unless a failure was scripted for them.
class RecordingAppHandle : public AppHandle {
 public:
  struct Event {
    std::string name;
    std::string payload_json;
  };
  struct ShortcutRequest {
    std::string shortcut;
    std::optional<std::string> fallback;
  };

  void emit(std::string_view event, std::string_view payload_json) override;
  tl::expected<void, error::AppError> show_quick_drop() override;
  tl::expected<void, error::AppError> register_quick_drop_shortcut(
      const std::string& shortcut, const std::optional<std::string>& fallback) override;

  // The next show_quick_drop / register_quick_drop_shortcut call fails with `error`.
  void fail_next_show(error::AppError error);
  void fail_next_shortcut(error::AppError error);

  std::vector<Event> events() const;
  int quick_drop_shows() const;
  std::vector<ShortcutRequest> shortcut_requests() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
  int quick_drop_shows_ = 0;
  std::vector<ShortcutRequest> shortcut_requests_;
  std::optional<error::AppError> show_failure_;
  std::optional<error::AppError> shortcut_failure_;
};

}  // namespace app

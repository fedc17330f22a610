/*
 * Records each call instead of acting on windows, and lets a caller script one failure for each of
 * the two request kinds. One mutex guards all the fields, and the readers return copies, so
 * results can be inspected while other threads still emit.
 */
#include "app/recording_app_handle.h"

#include <utility>

namespace app {

void RecordingAppHandle::emit(std::string_view event, std::string_view payload_json) {
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(event), std::string(payload_json)});
}

tl::expected<void, error::AppError> RecordingAppHandle::show_quick_drop() {
  std::lock_guard lock(mutex_);
  ++quick_drop_shows_;
  // Taking the failure also clears it, so one scripted error fails one call. The show was counted
  // before this, so failed shows are included in quick_drop_shows.
  if (auto failure = std::exchange(show_failure_, std::nullopt)) {
    return tl::make_unexpected(std::move(*failure));
  }
  return {};
}

tl::expected<void, error::AppError> RecordingAppHandle::register_quick_drop_shortcut(
    const std::string& shortcut, const std::optional<std::string>& fallback) {
  std::lock_guard lock(mutex_);
  shortcut_requests_.push_back({shortcut, fallback});
  if (auto failure = std::exchange(shortcut_failure_, std::nullopt)) {
    return tl::make_unexpected(std::move(*failure));
  }
  return {};
}

void RecordingAppHandle::fail_next_show(error::AppError error) {
  std::lock_guard lock(mutex_);
  // Replaces a failure that is still waiting; failures do not queue up.
  show_failure_ = std::move(error);
}

void RecordingAppHandle::fail_next_shortcut(error::AppError error) {
  std::lock_guard lock(mutex_);
  shortcut_failure_ = std::move(error);
}

std::vector<RecordingAppHandle::Event> RecordingAppHandle::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

int RecordingAppHandle::quick_drop_shows() const {
  std::lock_guard lock(mutex_);
  return quick_drop_shows_;
}

std::vector<RecordingAppHandle::ShortcutRequest> RecordingAppHandle::shortcut_requests() const {
  std::lock_guard lock(mutex_);
  return shortcut_requests_;
}

}  // namespace app

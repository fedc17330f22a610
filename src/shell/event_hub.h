#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace shell {

// Appends to `script` one call that hands `event` with `payload_json` to the page bridge of a
// page ("d(<event>,<payload>);", where d is the bridge's deliver). The payload is read as JSON
// and written again, so whatever the caller passed can only ever be one JSON value in the
// script, never code. Returns false, appending nothing, when the payload is not one JSON value.
bool append_delivery(std::string& script, std::string_view event, std::string_view payload_json);

// Wraps the calls appended above into a script that runs them all on a page, and does nothing
// on a page without the bridge (not loaded yet, or not the application's page).
std::string delivery_script(std::string_view calls);

// Collects events from any thread and hands them to the pages on the GTK main context, all the
// events of one main-loop pass in one script per page: a burst of upload progress costs one
// evaluation per window per pass instead of one per event.
class EventHub {
 public:
  // `deliver` runs on the main context with the script for every page.
  explicit EventHub(std::function<void(const std::string& script)> deliver);
  EventHub(const EventHub&) = delete;
  EventHub& operator=(const EventHub&) = delete;
  // Events still queued are dropped. Must not run while a flush is queued on the main context:
  // the hub lives as long as the shell, which lives as long as the process.
  ~EventHub() = default;

  // Any thread. Best effort: an event whose payload is not JSON is dropped.
  void post(std::string_view event, std::string_view payload_json);

 private:
  static int flush(void* self);

  std::function<void(const std::string&)> deliver_;
  std::mutex mutex_;
  std::string pending_;  // calls not yet handed to the pages
  bool scheduled_ = false;
};

}  // namespace shell

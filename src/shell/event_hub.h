#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace shell {

// Appends to `batch` the entry that hands `event` with `payload_json` to a page
// ('["<event>",<payload>]', comma-separated from earlier entries). Returns false, appending
// nothing, when the payload is not exactly one JSON value: whatever a caller passes can then
// only ever be data in the page, never code.
bool append_delivery(std::string& batch, std::string_view event, std::string_view payload_json);

// The script that hands every entry of `batch` to the page bridge's deliver(), in order, and
// does nothing on a page without the bridge (not loaded yet, or not the application's page).
std::string delivery_script(std::string_view batch);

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
  std::string pending_;  // a batch not yet handed to the pages
  bool scheduled_ = false;
};

}  // namespace shell

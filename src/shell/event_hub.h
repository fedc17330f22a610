#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace shell {

// Appends to `entries` the entry that hands `event` with `payload_json` to a page
// ('["<event>",<payload>]', comma-separated from earlier entries). Returns false, appending
// nothing, when the payload is not exactly one JSON value: the entries of a batch are then
// always the elements of one JSON array, which the page reads as data, never as code.
bool append_delivery(std::string& entries, std::string_view event, std::string_view payload_json);

// Collects events from any thread and hands them to the pages on the GTK main context in
// batches, in the order they were posted: a burst of upload progress costs one delivery per
// window for many events instead of one per event. A batch stops taking entries at
// kBatchBytes, so that a page works through one batch while the next is being filled, and no
// burst turns into one huge text that every stage has to copy at once.
class EventHub {
 public:
  static constexpr std::size_t kBatchBytes = 256 * 1024;

  // `deliver` runs on the main context with the entries of one batch, oldest batch first.
  explicit EventHub(std::function<void(const std::string& entries)> deliver);
  EventHub(const EventHub&) = delete;
  EventHub& operator=(const EventHub&) = delete;
  // Events still queued are dropped. Must not run while a flush is queued on the main context:
  // the hub lives as long as the shell, which lives as long as the process.
  ~EventHub() = default;

  // Any thread. Best effort: an event whose payload is not JSON is dropped.
  void post(std::string_view event, std::string_view payload_json);

 private:
  // Hands over the oldest batch; stays scheduled while more are waiting, so the main loop can
  // run its other work between two batches.
  static int flush(void* self);

  std::function<void(const std::string&)> deliver_;
  std::mutex mutex_;
  std::deque<std::string> batches_;  // guarded by mutex_; only the last one takes entries
  bool scheduled_ = false;           // guarded by mutex_
};

}  // namespace shell

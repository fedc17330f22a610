#include "shell/event_hub.h"

#include <glib.h>

#include <nlohmann/json.hpp>

namespace shell {

bool append_delivery(std::string& entries, std::string_view event, std::string_view payload_json) {
  // The strict check refuses anything but one JSON value, so a payload that passes it is pasted
  // as it is: a burst of progress events costs a check rather than a parse and a rewrite per
  // event. The check reads a NUL byte as the end of the text and passes what comes after it;
  // pasted on, that would end the batch's text early and lose its other events.
  if (payload_json.find('\0') != std::string_view::npos || !nlohmann::json::accept(payload_json)) {
    return false;
  }
  if (!entries.empty()) entries += ',';
  entries += '[';
  entries += nlohmann::json(std::string(event))
                 .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  entries += ',';
  entries += payload_json;
  entries += ']';
  return true;
}

EventHub::EventHub(std::function<void(const std::string&)> deliver)
    : deliver_(std::move(deliver)) {}

void EventHub::post(std::string_view event, std::string_view payload_json) {
  // Checked and written outside the lock: that is the costly part of a post.
  std::string entry;
  if (!append_delivery(entry, event, payload_json)) return;
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    if (batches_.empty() ||
        (!batches_.back().empty() && batches_.back().size() + entry.size() >= kBatchBytes)) {
      batches_.emplace_back();
    }
    std::string& open = batches_.back();
    if (!open.empty()) open += ',';
    open += entry;
    schedule = !std::exchange(scheduled_, true);
  }
  if (schedule) {
    // An idle source on the main context rather than g_main_context_invoke, which would run
    // the flush at once when called on the main thread and so deliver one event per batch.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, &EventHub::flush, this, nullptr);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
  }
}

int EventHub::flush(void* self) {
  auto* hub = static_cast<EventHub*>(self);
  std::string entries;
  bool more = false;
  {
    std::lock_guard lock(hub->mutex_);
    if (!hub->batches_.empty()) {
      entries = std::move(hub->batches_.front());
      hub->batches_.pop_front();
    }
    more = !hub->batches_.empty();
    hub->scheduled_ = more;
  }
  try {
    if (!entries.empty()) hub->deliver_(entries);
  } catch (...) {
    // Events are best effort; nothing may unwind into GLib.
  }
  return more ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

}  // namespace shell

#include "shell/event_hub.h"

#include <glib.h>

#include <nlohmann/json.hpp>

namespace shell {
namespace {

std::string dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

bool append_delivery(std::string& batch, std::string_view event, std::string_view payload_json) {
  // Every JSON text is one JavaScript value that runs nothing, and the strict check refuses
  // anything else, so a payload that passes it is pasted as it is: a burst of progress events
  // costs a check rather than a parse and a rewrite per event.
  if (!nlohmann::json::accept(payload_json)) return false;
  if (!batch.empty()) batch += ',';
  batch += '[';
  batch += dump(nlohmann::json(std::string(event)));
  batch += ',';
  batch += payload_json;
  batch += ']';
  return true;
}

std::string delivery_script(std::string_view batch) {
  // The batch travels as one string literal that JSON.parse reads: the page's parser then
  // scans one string instead of compiling a call per event, many times faster for a big batch.
  std::string script = "(()=>{const b=window.__PARVELA__;if(!b)return;for(const[e,p]of JSON.parse(";
  std::string array;
  array.reserve(batch.size() + 2);
  array += '[';
  array += batch;
  array += ']';
  script += dump(nlohmann::json(std::move(array)));
  script += "))b.deliver(e,p);})();";
  return script;
}

EventHub::EventHub(std::function<void(const std::string&)> deliver)
    : deliver_(std::move(deliver)) {}

void EventHub::post(std::string_view event, std::string_view payload_json) {
  std::string entry;
  if (!append_delivery(entry, event, payload_json)) return;
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    if (!pending_.empty()) pending_ += ',';
    pending_ += entry;
    schedule = !std::exchange(scheduled_, true);
  }
  if (schedule) {
    // An idle source on the main context rather than g_main_context_invoke, which would run
    // the flush at once when called on the main thread and so deliver one event per script.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, &EventHub::flush, this, nullptr);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
  }
}

int EventHub::flush(void* self) {
  auto* hub = static_cast<EventHub*>(self);
  std::string batch;
  {
    std::lock_guard lock(hub->mutex_);
    batch.swap(hub->pending_);
    hub->scheduled_ = false;
  }
  try {
    if (!batch.empty()) hub->deliver_(delivery_script(batch));
  } catch (...) {
    // Events are best effort; nothing may unwind into GLib.
  }
  return G_SOURCE_REMOVE;
}

}  // namespace shell

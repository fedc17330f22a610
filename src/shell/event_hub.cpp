#include "shell/event_hub.h"

#include <glib.h>

#include <nlohmann/json.hpp>

namespace shell {
namespace {

std::string dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

bool append_delivery(std::string& script, std::string_view event, std::string_view payload_json) {
  auto payload = nlohmann::json::parse(payload_json, nullptr, /*allow_exceptions=*/false);
  if (payload.is_discarded()) return false;
  script += "d(";
  script += dump(nlohmann::json(std::string(event)));
  script += ',';
  script += dump(payload);
  script += ");";
  return true;
}

std::string delivery_script(std::string_view calls) {
  std::string script =
      "(()=>{const b=window.__PARVELA__;if(!b)return;const d=(e,p)=>b.deliver(e,p);";
  script += calls;
  script += "})();";
  return script;
}

EventHub::EventHub(std::function<void(const std::string&)> deliver)
    : deliver_(std::move(deliver)) {}

void EventHub::post(std::string_view event, std::string_view payload_json) {
  std::string call;
  if (!append_delivery(call, event, payload_json)) return;
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    pending_ += call;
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
  std::string calls;
  {
    std::lock_guard lock(hub->mutex_);
    calls.swap(hub->pending_);
    hub->scheduled_ = false;
  }
  try {
    if (!calls.empty()) hub->deliver_(delivery_script(calls));
  } catch (...) {
    // Events are best effort; nothing may unwind into GLib.
  }
  return G_SOURCE_REMOVE;
}

}  // namespace shell

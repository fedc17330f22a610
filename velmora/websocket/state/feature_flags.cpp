/*
 * Turns the flags of a READY into two hash sets, one of function names and one of module and event
 * pairs, and answers queries by looking them up. Parsing holds the lock from the first clear to
 * the last insert, so a query from another thread sees the old flags or the new ones, not a
 * mixture.
 */
#include "websocket/state/feature_flags.h"

#include <utility>

#include "websocket/json_utils.h"
#include "websocket/sdk_logger.h"

namespace discord::state {

FeatureFlags::FeatureFlags(std::shared_ptr<uv::ThreadedEventLoop> loop) : loop_(std::move(loop)) {}

void FeatureFlags::ParseFlags(const Json::Value& readyData) {
  std::lock_guard lock(lock_);
  // Cleared before the data is looked at, so the early return below cannot leave old flags behind.
  disabledGatewayEvents_.clear();
  disabledFunctions_.clear();
  const Json::Value& flags = JsonMember(readyData, "feature_flags");

  const Json::Value& functions = JsonMember(flags, "disabled_functions");
  if (functions.isArray()) {
    for (const Json::Value& name : functions) {
      if (name.isString()) {
        DISCORD_LOG(Info, "FeatureFlags: Disabled function ", name.asString());
        disabledFunctions_.insert(name.asString());
      }
    }
  }

  const Json::Value& events = JsonMember(flags, "disabled_gateway_events");
  // The functions read above stay in force when only the event list is unusable.
  if (!events.isArray()) {
    return;
  }
  for (const Json::Value& entry : events) {
    const Json::Value& modules = JsonMember(entry, "module_names");
    const Json::Value& names = JsonMember(entry, "event_names");
    if (!modules.isArray() || !names.isArray()) {
      continue;
    }
    // Every module is paired with every event: two modules and two events give four pairs. A name
    // that is not a string loses only its own pairs.
    for (const Json::Value& module : modules) {
      for (const Json::Value& event : names) {
        if (module.isString() && event.isString()) {
          DISCORD_LOG(Info, "FeatureFlags: Disabled event ", event.asString(), " in module ",
                      module.asString());
          disabledGatewayEvents_.insert({module.asString(), event.asString()});
        }
      }
    }
  }
}

bool FeatureFlags::IsFunctionDisabled(std::string_view function) const {
  std::lock_guard lock(lock_);
  // The set is keyed by std::string without a transparent hash, so the view has to be copied for
  // the lookup.
  return disabledFunctions_.contains(std::string(function));
}

bool FeatureFlags::IsGatewayEventDisabled(std::string_view module, std::string_view event) const {
  std::lock_guard lock(lock_);
  return disabledGatewayEvents_.contains({std::string(module), std::string(event)});
}

}  // namespace discord::state

// What the service has switched off for this client, from the "feature_flags" member of every
// READY: whole public functions of the client, and single gateway events of single stores.
//
// ParseFlags replaces both sets (a READY without flags switches everything on again) on the loop
// thread; the queries may come from any thread and take the lock for one lookup. Members of the
// wrong shape are skipped, never an error: a "feature_flags" that is not an object counts as
// empty flags.
#pragma once

#include <json/json.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include "common/uv/threaded_event_loop.h"

namespace discord::state {

struct DisabledGatewayEvent {
  std::string module;
  std::string event;

  bool operator==(const DisabledGatewayEvent& other) const = default;
};

struct DisabledGatewayEventHash {
  size_t operator()(const DisabledGatewayEvent& key) const {
    return std::hash<std::string>()(key.module) ^ std::hash<std::string>()(key.event);
  }
};

class FeatureFlags : public std::enable_shared_from_this<FeatureFlags> {
 public:
  explicit FeatureFlags(std::shared_ptr<uv::ThreadedEventLoop> loop);
  FeatureFlags(const FeatureFlags&) = delete;
  FeatureFlags& operator=(const FeatureFlags&) = delete;

  // Takes the flags of one READY's data.
  void ParseFlags(const Json::Value& readyData);

  bool IsFunctionDisabled(std::string_view function) const;
  bool IsGatewayEventDisabled(std::string_view module, std::string_view event) const;

 private:
  std::unordered_set<DisabledGatewayEvent, DisabledGatewayEventHash> disabledGatewayEvents_;
  std::unordered_set<std::string> disabledFunctions_;
  std::shared_ptr<uv::ThreadedEventLoop> loop_;
  mutable std::mutex lock_;
};

}  // namespace discord::state

/*
 * Keeps one process-wide set of addresses behind a mutex, passes whole copies in and out, and
 * rewrites the host in an address using whichever set the caller hands over.
 */
#include "websocket/service_addresses.h"

#include <mutex>
#include <utility>

namespace discord {
namespace {

struct Store {
  std::mutex mutex;
  ServiceAddresses addresses;
};

// Never deleted, so code still running while static objects are destroyed finds a live store.
Store& Settings() {
  static Store& store = *new Store();
  return store;
}

}  // namespace

ServiceAddresses CurrentServiceAddresses() {
  Store& store = Settings();
  std::lock_guard lock(store.mutex);
  return store.addresses;
}

void SetServiceAddresses(ServiceAddresses addresses) {
  Store& store = Settings();
  std::lock_guard lock(store.mutex);
  store.addresses = std::move(addresses);
}

void ResetServiceAddresses() { SetServiceAddresses(ServiceAddresses{}); }

std::string SubstituteGatewayHost(std::string url, const ServiceAddresses& addresses) {
  // find would match an empty host at position 0 and put the replacement in front of the url.
  if (addresses.shortGatewayHost.empty()) {
    return url;
  }
  const size_t at = url.find(addresses.shortGatewayHost);
  if (at != std::string::npos) {
    url.replace(at, addresses.shortGatewayHost.size(), addresses.replacementGatewayHost);
  }
  return url;
}

}  // namespace discord

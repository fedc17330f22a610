// Feeds arbitrary bridge events to the application's event function: the first byte picks the
// kind (0 to 9, so unknown kinds are fed too), the rest is the text. A send waits under the
// request id "r", so answers are read and delivered as well. Every known kind must reach the
// windows as exactly one event whose payload is JSON, whatever bytes its text holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <nlohmann/json.hpp>

#include "app/recording_app_handle.h"
#include "discord/native_events.h"
#include "secrets/memory_credential_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace discord::client;
  if (size == 0) return 0;
  const auto kind = static_cast<std::int32_t>(data[0] % 10);
  auto app = std::make_shared<app::RecordingAppHandle>();
  CallbackContext context{
      .app = app,
      .pending_sends = std::make_shared<PendingSends>(),
      .rate_limited_until = std::make_shared<RateLimitDeadline>(),
      .credentials = std::make_shared<secrets::MemoryCredentialStore>(),
      .saved_session = std::make_shared<SavedSession>(),
      .requested_state = std::make_shared<RequestedState>(),
      .now = [] { return std::chrono::steady_clock::now(); },
  };
  auto [sender, receiver] = runtime::make_oneshot<SendAnswer>();
  (*context.pending_sends->lock())->emplace("r", std::move(sender));

  native_event_callback(&context, kind, data + 1, size - 1);

  const auto events = app->events();
  const bool expected = event_name(kind) != nullptr;
  if (events.size() != (expected ? 1u : 0u)) std::abort();
  if (expected && nlohmann::json::accept(events[0].payload_json) == false) std::abort();
  return 0;
}

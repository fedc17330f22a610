// Running test code on a library loop thread, with bounded waits.
#pragma once

#include <chrono>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

#include "common/uv/threaded_event_loop.h"

namespace velmora_fakes {

inline std::shared_ptr<discord::uv::ThreadedEventLoop> MakeLoop() {
  return std::make_shared<discord::uv::ThreadedEventLoop>("WebSocketClient", nullptr, nullptr);
}

// Runs `work` on the loop thread and returns its result once it ran.
template <typename F>
auto OnLoop(discord::uv::ThreadedEventLoop& loop, F&& work) {
  if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
    loop.PerformBlocking(work);
  } else {
    std::invoke_result_t<F&> result{};
    auto run = [&] { result = work(); };
    loop.PerformBlocking(run);
    return result;
  }
}

// Polls `condition` on the loop thread until it holds; false when `timeout` passed first.
template <typename F>
bool WaitOnLoop(discord::uv::ThreadedEventLoop& loop, std::chrono::milliseconds timeout,
                F&& condition) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!OnLoop(loop, condition)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace velmora_fakes

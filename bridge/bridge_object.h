// The object behind the opaque bridge pointer of the flat functions: the shared core, the
// worker thread and its task queue.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "bridge/bridge_core.h"

struct ParvelaDiscordBridge {
  using Task = std::function<void()>;

  explicit ParvelaDiscordBridge(std::shared_ptr<bridge::BridgeCore> core) : core(std::move(core)) {}

  bool post(Task task) {
    if (!running.load()) return false;
    {
      std::lock_guard lock(queue_mutex);
      queue.push_back(std::move(task));
    }
    wake.notify_one();
    return true;
  }

  void run_worker() noexcept;

  std::shared_ptr<bridge::BridgeCore> core;
  std::atomic<bool> running{true};
  std::mutex queue_mutex;
  std::condition_variable wake;
  std::deque<Task> queue;
  std::thread worker;
};

// Reports an exception stopped at the C boundary.
void report_bridge_exception(const char* where) noexcept;

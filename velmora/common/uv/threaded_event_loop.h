// One libuv event loop on a thread of its own.
//
// Construction returns once the thread has created its loop and executor. Other threads reach
// the loop only by posting: PerformAsync returns at once and never runs the work inline, not
// even on the loop thread; PerformBlocking waits until the work has run. Work posted before the
// loop started or after it stopped is dropped silently, and a blocking post whose work is
// dropped returns without running it. The loop stops only through Shutdown or destruction, never
// restarts, and discards the tasks still queued then.
//
// Teardown order on the loop thread: the loop stops, the stop function runs, the executor is
// taken out of its slot (under the slot's lock, so no poster can reach it any more) and
// destroyed with its unrun tasks, pending closes finish, the loop is closed. Handles must have
// been closed by their owners by the end of the stop function.
//
// Destroying the loop object on its own thread (the last owner let go in a task) cannot join:
// the thread is then detached and finishes the teardown on state it shares with this object.
#pragma once

#include <uv.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

#include "common/uv/task.h"

namespace discord::uv {

class Executor;
class OneShotEvent;

// Timing of instrumented tasks: reports the slow ones by name.
class TaskStore {
 public:
  using SlowTaskReport =
      std::function<void(const char* loopName, const char* taskName, double milliseconds)>;
  // Waits in the queue and runs at least this long are reported.
  static constexpr double kSlowTaskMilliseconds = 100.0;

  TaskStore(std::string loopName, SlowTaskReport slowQueueReport, SlowTaskReport slowRunReport);

  // Nanoseconds of the loop library's monotonic clock.
  void Report(std::string taskName, uint64_t enqueued, uint64_t started, uint64_t ended);

 private:
  std::string loopName_;
  SlowTaskReport slowQueueReport_;
  SlowTaskReport slowRunReport_;
};

class ThreadedEventLoop {
 public:
  using StartFunction = std::function<void(uv_loop_t*)>;
  using StopFunction = std::function<void()>;

  struct CreateOptions {
    // The thread's name; read during construction only.
    const char* name = "";
    // Run once on the loop thread before the loop turns.
    StartFunction startFunction;
    // Run once on the loop thread after the loop has stopped.
    StopFunction stopFunction;
    // Carried, not applied on this platform.
    std::optional<uint64_t> cpuAffinityMask;
    bool collectTaskMetrics = false;
    TaskStore::SlowTaskReport slowQueueReport;
    TaskStore::SlowTaskReport slowRunReport;
  };

  // Throws std::system_error when the thread cannot be created.
  explicit ThreadedEventLoop(const CreateOptions& options);
  ThreadedEventLoop(const char* name, StartFunction startFunction, StopFunction stopFunction);
  ~ThreadedEventLoop();
  ThreadedEventLoop(const ThreadedEventLoop&) = delete;
  ThreadedEventLoop& operator=(const ThreadedEventLoop&) = delete;

  // Valid from the end of construction until the thread has ended.
  uv_loop_t* Loop() const;
  bool IsCurrentThread() const;
  void SetThreadPriority(int priority);

  // Posts `callable`; any thread. `name` labels the task for metrics only.
  template <typename F>
  void PerformAsync(F&& callable, std::string_view name = {}) {
    if (metrics_) {
      Post(std::make_unique<Task<InstrumentedCallable<std::decay_t<F>>>>(
          InstrumentTask(std::forward<F>(callable), std::string(name))));
    } else {
      Post(std::make_unique<Task<std::decay_t<F>>>(std::forward<F>(callable)));
    }
  }

  // Runs `callable` (borrowed) on the loop thread and returns once it ran or was dropped.
  // Calling it on the loop thread is a fatal error: the caller would wait for itself.
  template <typename F>
  void PerformBlocking(F&& callable, std::string_view name = {}) {
    if (metrics_) {
      auto instrumented = InstrumentTask(std::ref(callable), std::string(name));
      PostBlockingAndWait(&Invoke<decltype(instrumented)>, &instrumented);
    } else {
      PostBlockingAndWait(&Invoke<std::remove_reference_t<F>>, &callable);
    }
  }

  // Stops the loop and joins its thread; later calls do nothing. On the loop thread it only
  // stops the loop: the join is left to a Shutdown on another thread or to the destructor.
  void Shutdown();

 private:
  struct State;

  template <typename F>
  class InstrumentedCallable {
   public:
    InstrumentedCallable(F callable, std::string name, std::shared_ptr<TaskStore> store)
        : callable_(std::move(callable)),
          name_(std::move(name)),
          store_(std::move(store)),
          enqueued_(uv_hrtime()) {}
    void operator()() {
      const uint64_t started = uv_hrtime();
      callable_();
      store_->Report(std::move(name_), enqueued_, started, uv_hrtime());
    }

   private:
    F callable_;
    std::string name_;
    std::shared_ptr<TaskStore> store_;
    uint64_t enqueued_;
  };

  // Wraps `callable` so that running it times it and reports to the metrics store, also when
  // the callable itself decides to do nothing (a cancelled WeakTask).
  template <typename F>
  InstrumentedCallable<std::decay_t<F>> InstrumentTask(F&& callable, std::string name) {
    return {std::forward<F>(callable), std::move(name), metrics_};
  }

  template <typename F>
  static void Invoke(void* callable) {
    (*static_cast<F*>(callable))();
  }

  static void RunThread(std::shared_ptr<State> state, std::string name,
                        std::shared_ptr<OneShotEvent> ready);
  void SignalStop();
  void Post(std::unique_ptr<ITask> task);
  void PostBlockingAndWait(void (*invoke)(void*), void* callable);

  std::shared_ptr<State> state_;
  std::thread thread_;
  std::mutex shutdownMutex_;
  std::shared_ptr<TaskStore> metrics_;
  std::string name_;
};

}  // namespace discord::uv

#include "common/uv/threaded_event_loop.h"

#include <atomic>
#include <cstdlib>
#include <exception>

#include "common/checks.h"
#include "common/process_utils.h"
#include "common/uv/executor.h"
#include "common/uv/one_shot_event.h"
#include "common/uv/uv_handle.h"
#include "websocket/sdk_logger.h"

namespace discord::uv {

// What the loop thread needs; shared so that the thread can finish its teardown after the loop
// object is gone (see the header).
struct ThreadedEventLoop::State {
  uv_loop_t* loop = nullptr;
  // Cleared when the thread ends: the system hands an ended thread's id to later threads.
  std::atomic<std::thread::id> threadId;

  std::mutex stopMutex;
  uv_async_t* stopSignal = nullptr;  // guarded by stopMutex; null once closed

  // The executor slot: posters reach the executor only under this lock, and the loop thread
  // empties the slot under it before destroying the executor.
  std::mutex executorMutex;
  std::unique_ptr<Executor> executor;

  StartFunction startFunction;
  StopFunction stopFunction;
};

TaskStore::TaskStore(std::string loopName, SlowTaskReport slowQueueReport,
                     SlowTaskReport slowRunReport)
    : loopName_(std::move(loopName)),
      slowQueueReport_(std::move(slowQueueReport)),
      slowRunReport_(std::move(slowRunReport)) {}

void TaskStore::Report(std::string taskName, uint64_t enqueued, uint64_t started, uint64_t ended) {
  const double waited = static_cast<double>(started - enqueued) / 1e6;
  const double ran = static_cast<double>(ended - started) / 1e6;
  if (slowQueueReport_ && waited >= kSlowTaskMilliseconds) {
    slowQueueReport_(loopName_.c_str(), taskName.c_str(), waited);
  }
  if (slowRunReport_ && ran >= kSlowTaskMilliseconds) {
    slowRunReport_(loopName_.c_str(), taskName.c_str(), ran);
  }
}

ThreadedEventLoop::ThreadedEventLoop(const char* name, StartFunction startFunction,
                                     StopFunction stopFunction)
    : ThreadedEventLoop([&] {
        CreateOptions options;
        options.name = name;
        options.startFunction = std::move(startFunction);
        options.stopFunction = std::move(stopFunction);
        return options;
      }()) {}

ThreadedEventLoop::ThreadedEventLoop(const CreateOptions& options)
    : state_(std::make_shared<State>()), name_(options.name != nullptr ? options.name : "") {
  state_->startFunction = options.startFunction;
  state_->stopFunction = options.stopFunction;
  if (options.collectTaskMetrics) {
    metrics_ = std::make_shared<TaskStore>(name_, options.slowQueueReport, options.slowRunReport);
  }
  auto ready = std::make_shared<OneShotEvent>();
  thread_ = std::thread(&ThreadedEventLoop::RunThread, state_, name_, ready);
  ready->Wait();
}

ThreadedEventLoop::~ThreadedEventLoop() {
  if (IsCurrentThread()) {
    SignalStop();
    if (thread_.joinable()) {
      thread_.detach();
    }
    return;
  }
  Shutdown();
}

uv_loop_t* ThreadedEventLoop::Loop() const { return state_->loop; }

bool ThreadedEventLoop::IsCurrentThread() const {
  return std::this_thread::get_id() == state_->threadId.load();
}

void ThreadedEventLoop::SetThreadPriority(int /*priority*/) {}

void ThreadedEventLoop::Shutdown() {
  SignalStop();
  if (IsCurrentThread()) {
    // A thread cannot join itself: the owner's Shutdown or destructor does. Taking the lock
    // here would also wait for an owner that is already joining this thread.
    return;
  }
  std::lock_guard lock(shutdownMutex_);
  if (thread_.joinable()) {
    thread_.join();
  }
}

void ThreadedEventLoop::SignalStop() {
  std::lock_guard lock(state_->stopMutex);
  if (state_->stopSignal != nullptr) {
    uv_async_send(state_->stopSignal);
  }
}

void ThreadedEventLoop::Post(std::unique_ptr<ITask> task) {
  std::lock_guard lock(state_->executorMutex);
  if (state_->executor) {
    state_->executor->ExecuteInternal(std::move(task));
  }
  // Without an executor the task is dropped here, after the lock: it may own anything.
}

void ThreadedEventLoop::PostBlockingAndWait(void (*invoke)(void*), void* callable) {
  DISCORD_CHECK(!IsCurrentThread(), "a blocking post on the loop thread would wait forever");
  std::shared_ptr<OneShotEvent> done;
  {
    std::lock_guard lock(state_->executorMutex);
    if (!state_->executor) {
      return;
    }
    done = state_->executor->PostBlocking(invoke, callable);
  }
  // Released when the task has run or was destroyed unrun by a stopping loop.
  done->Wait();
}

namespace {

// Runs the loop's start or stop function once, if there is one, then releases it. An exception
// must not end the loop thread (and with it the process) half-way through its teardown.
template <typename Call, typename Function>
void RunGuarded(const char* which, Call call, Function& function) {
  if (!function) {
    return;
  }
  try {
    call();
  } catch (const std::exception& e) {
    DISCORD_LOG(Error, "The loop's ", which, " function failed: ", e.what());
  } catch (...) {
    DISCORD_LOG(Error, "The loop's ", which, " function failed");
  }
  function = nullptr;
}

}  // namespace

void ThreadedEventLoop::RunThread(std::shared_ptr<State> state, std::string name,
                                  std::shared_ptr<OneShotEvent> ready) {
  util::SetThreadName(name.c_str());

  state->loop = static_cast<uv_loop_t*>(std::malloc(sizeof(uv_loop_t)));
  DISCORD_CHECK(state->loop != nullptr);
  uv_loop_init(state->loop);

  auto* stopSignal = static_cast<uv_async_t*>(std::malloc(sizeof(uv_async_t)));
  DISCORD_CHECK(stopSignal != nullptr);
  const int rc = uv_async_init(state->loop, stopSignal, [](uv_async_t* handle) {
    uv_stop(static_cast<uv_loop_t*>(handle->data));
  });
  DISCORD_CHECK_EQ(rc, 0);
  stopSignal->data = state->loop;
  {
    std::lock_guard lock(state->stopMutex);
    state->stopSignal = stopSignal;
  }
  {
    auto executor = std::make_unique<Executor>(state->loop);
    std::lock_guard lock(state->executorMutex);
    state->executor = std::move(executor);
  }
  state->threadId = std::this_thread::get_id();
  ready->Signal();
  ready.reset();

  RunGuarded(
      "start", [&] { state->startFunction(state->loop); }, state->startFunction);

  uv_run(state->loop, UV_RUN_DEFAULT);

  {
    std::lock_guard lock(state->stopMutex);
    uv_close(reinterpret_cast<uv_handle_t*>(state->stopSignal), &DeleteHandle);
    state->stopSignal = nullptr;
  }
  RunGuarded(
      "stop", [&] { state->stopFunction(); }, state->stopFunction);
  std::unique_ptr<Executor> executor;
  {
    std::lock_guard lock(state->executorMutex);
    executor = std::move(state->executor);
  }
  executor.reset();

  while (uv_run(state->loop, UV_RUN_ONCE) != 0) {
  }
  uv_loop_close(state->loop);
  std::free(state->loop);
  state->threadId = std::thread::id();
}

}  // namespace discord::uv

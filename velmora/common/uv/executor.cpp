#include "common/uv/executor.h"

#include <cstdlib>
#include <exception>

#include "common/checks.h"
#include "common/uv/uv_handle.h"
#include "websocket/sdk_logger.h"

namespace discord::uv {
namespace {

// Runs a borrowed callable, then releases the thread waiting for it. Destroyed unrun, it
// releases that thread all the same: a blocking poster never waits for a task that is gone.
class BlockingTask final : public ITask {
 public:
  BlockingTask(void (*invoke)(void*), void* callable, std::shared_ptr<OneShotEvent> done)
      : invoke_(invoke), callable_(callable), done_(std::move(done)) {}
  ~BlockingTask() override { Release(); }

  void Run() override {
    struct ReleaseOnExit {
      BlockingTask* task;
      ~ReleaseOnExit() { task->Release(); }
    } release{this};
    invoke_(callable_);
  }

 private:
  // After this the poster may return and its callable is gone.
  void Release() {
    if (done_) {
      done_->Signal();
      done_.reset();
    }
  }

  void (*invoke_)(void*);
  void* callable_;
  std::shared_ptr<OneShotEvent> done_;
};

}  // namespace

Executor::Executor(uv_loop_t* loop)
    : wakeup_(static_cast<uv_async_t*>(std::malloc(sizeof(uv_async_t)))) {
  DISCORD_CHECK(wakeup_ != nullptr);
  const int rc = uv_async_init(loop, wakeup_, &Executor::OnWakeup);
  DISCORD_CHECK_EQ(rc, 0);
  wakeup_->data = this;
}

Executor::~Executor() {
  std::vector<std::unique_ptr<ITask>> unrun;
  {
    // Taking the lock waits out a poster still inside ExecuteInternal: once it is ours, no
    // poster touches the wake-up handle or this object again.
    std::lock_guard lock(mutex_);
    closed_ = true;
    unrun.swap(pending_);
  }
  // A wake-up already pending must find no executor.
  wakeup_->data = nullptr;
  uv_close(reinterpret_cast<uv_handle_t*>(wakeup_), &DeleteHandle);
  while (!unrun.empty()) {
    unrun.pop_back();
  }
}

void Executor::ExecuteInternal(std::unique_ptr<ITask> task) {
  {
    std::lock_guard lock(mutex_);
    if (!closed_) {
      pending_.push_back(std::move(task));
      // Under the lock: the destructor may be waiting for it on the loop thread, and must not
      // close the handle and free this object between our push and our wake-up.
      uv_async_send(wakeup_);
      return;
    }
  }
  // Posted while the executor is being destroyed (by an unrun task's destructor, say): the task
  // is dropped unrun here, outside the lock, as its destructor may post again.
  task.reset();
}

std::shared_ptr<OneShotEvent> Executor::PostBlocking(void (*invoke)(void*), void* callable) {
  auto done = std::make_shared<OneShotEvent>();
  ExecuteInternal(std::make_unique<BlockingTask>(invoke, callable, done));
  return done;
}

size_t Executor::GetCountPending() {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

void Executor::OnWakeup(uv_async_t* handle) {
  if (auto* executor = static_cast<Executor*>(handle->data)) {
    executor->ExecutePending();
  }
}

void Executor::ExecutePending() {
  std::vector<std::unique_ptr<ITask>> batch = std::move(spare_);
  {
    std::lock_guard lock(mutex_);
    batch.swap(pending_);
  }
  for (const std::unique_ptr<ITask>& task : batch) {
    // This runs inside a libuv callback: nothing may unwind past it.
    try {
      task->Run();
    } catch (const std::exception& e) {
      DISCORD_LOG(Error, "A loop task failed: ", e.what());
    } catch (...) {
      DISCORD_LOG(Error, "A loop task failed with an unknown exception");
    }
  }
  while (!batch.empty()) {
    batch.pop_back();
  }
  spare_ = std::move(batch);
}

}  // namespace discord::uv

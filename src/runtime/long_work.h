#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace runtime {

// Threads for work that may take minutes or hang on a peer (uploads, link commands, scans,
// packing): each job gets a thread of its own, so however many of them run or stall, none waits
// for another and none takes a thread that answers short commands. Threads of ended jobs are
// joined when the next job starts or at join_all().
class LongWork {
 public:
  LongWork() = default;
  LongWork(const LongWork&) = delete;
  LongWork& operator=(const LongWork&) = delete;
  ~LongWork() { join_all(); }

  // Runs job() on a new thread. Returns false, without running it, after join_all() or when no
  // thread can be started. job must not throw.
  bool start(std::function<void()> job);

  // Refuses later jobs and waits for every running one.
  void join_all();

 private:
  void reap_ended();  // with mutex_ held

  std::mutex mutex_;
  bool stopped_ = false;
  std::uint64_t next_id_ = 0;
  std::map<std::uint64_t, std::thread> threads_;
  std::vector<std::uint64_t> ended_;
};

}  // namespace runtime

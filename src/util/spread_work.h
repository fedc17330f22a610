#pragma once

#include <cstddef>
#include <functional>

// Large, divisible work (the files of a draft, the slices of a long answer) spread over the
// processors this process may run on, on threads of its own: never the runtime's workers, which
// must stay free for short commands.
namespace util {

// Processors this process may run on (its affinity mask); at least 1.
std::size_t usable_processors();

// Calls work(worker, index) for every index in [0, count) on `workers` threads, the calling one
// included (fewer when there are fewer indexes, or when no more threads can be started); each
// takes the next index as it finishes one. `worker` (0 .. workers - 1) lets work keep state per
// thread. Returns once every call has returned. An exception thrown by a call is rethrown here
// at the end, the one of the lowest index when several throw; the other indexes still run.
void spread_work(std::size_t count, std::size_t workers,
                 const std::function<void(std::size_t worker, std::size_t index)>& work);

}  // namespace util

/*
 * Runs a task on a pthread with a chosen stack size, and builds the configuration that way. The
 * caller blocks in pthread_join until the thread ends, so the thread can use the task and the
 * captured result in place, and the result can be read afterwards without a lock.
 */
#include "app_main/config_thread.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

namespace parvela {

bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& task) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  // A size the system refuses, such as one below its minimum, means no thread is started and the
  // caller gets false.
  const bool sized = pthread_attr_setstacksize(&attributes, stack_bytes) == 0;
  pthread_t thread;
  const bool created = sized && pthread_create(
                                    &thread, &attributes,
                                    [](void* data) -> void* {
                                      try {
                                        (*static_cast<const std::function<void()>*>(data))();
                                      } catch (...) {
                                        // The task reports through what it captured; nothing leaves
                                        // the thread.
                                      }
                                      return nullptr;
                                    },
                                    const_cast<std::function<void()>*>(&task)) == 0;
  pthread_attr_destroy(&attributes);
  if (!created) return false;
  pthread_join(thread, nullptr);
  return true;
}

tl::expected<config::AppConfig, std::string> build_config_on_thread() {
  std::optional<tl::expected<config::AppConfig, std::string>> built;
  const bool ran = run_on_thread_with_stack(kConfigThreadStack, [&built] {
    try {
      built = config::generate_config();
    } catch (const std::exception& failure) {
      built = tl::make_unexpected(std::string(failure.what()));
    }
  });
  if (!ran) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::abort();
  }
  // Still empty when the build threw something not derived from std::exception: the inner catch
  // lets it pass, the thread's catch-all drops it, and the run still counts as done.
  if (!built) return tl::make_unexpected(std::string("the configuration thread ended early"));
  return std::move(*built);
}

}  // namespace parvela

#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include <tl/expected.hpp>

#include "config/app_config.h"

namespace parvela {

inline constexpr std::size_t kConfigThreadStack = 8 * 1024 * 1024;

// Runs `task` on a new thread with a stack of `stack_bytes` and waits for it. False when the
// thread cannot be created; an exception of the task is caught on its thread and ends nothing.
bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& task);

// Builds the application configuration on a thread with an 8 MiB stack and waits for it. When
// that thread cannot be created the process ends with "unable to create thread with 8MiB stack"
// on standard error; a configuration that fails to build gives its reason.
tl::expected<config::AppConfig, std::string> build_config_on_thread();

}  // namespace parvela

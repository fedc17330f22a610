#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app_handle.h"
#include "commands/resolver.h"
#include "runtime/runtime.h"
#include "state/app_state.h"

namespace commands {

// One call from the page: the command name, its argument object and where the answer goes.
struct Invocation {
  std::string command;
  nlohmann::json args;
  Resolver resolver;
};

// The command table and its dispatch. Names match whole and case-sensitively. A command runs
// inline on the calling (main) thread, as a task of the runtime's worker pool, as such a task
// that moves its body to the blocking pool and waits for it, or, when it is long work (uploads,
// link commands, scans), on a thread of its own, so that short commands always find a free
// thread however many transfers run or stall. Arguments are
// read before the body runs; a missing or ill-typed one rejects the call with the shell's
// argument text and the body never runs. Every handled invocation is answered exactly once:
// the result's JSON, or a rejection (an error object; a JSON string for argument errors).
class Dispatcher {
 public:
  // `runtime` must outlive every task this dispatcher starts.
  Dispatcher(state::AppState state, app::AppHandlePtr app, runtime::Runtime& runtime);

  // Runs or starts the command and returns true; for a name outside the table it answers
  // nothing and returns false, and the caller rejects with not_found_message().
  bool dispatch(Invocation invocation);

 private:
  state::AppState state_;
  app::AppHandlePtr app_;
  runtime::Runtime& runtime_;
};

// "Command <name> not found".
std::string not_found_message(std::string_view command);

}  // namespace commands

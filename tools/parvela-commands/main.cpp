// parvela-commands: runs the application core without windows and speaks JSON lines, for
// end-to-end tests of the command layer.
//
//   input, one per line:  {"id": <any JSON>, "command": "<name>", "args": {...}}
//   output, one per input, in completion order:
//                         {"id": ..., "ok": true, "value": <result>}
//                         {"id": ..., "ok": false, "error": <rejection>}
//   and every event:      {"event": "<name>", "payload": <JSON>}
//
// The core is the real one: SQLite in $XDG_DATA_HOME, drafts in $XDG_CACHE_HOME, the system
// keychain (or memory with --memory-credentials), and the upload clients, whose service
// addresses the --*-base options replace. After the end of input the program waits for every
// command to answer, then exits 0.
#include <signal.h>

#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "commands/dispatcher.h"
#include "driver_options.h"
#include "line_writer.h"
#include "request_line.h"
#include "runtime/runtime.h"
#include "state/app_state.h"

namespace {

// Counts invocations that have not answered yet.
class Outstanding {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void done() {
    {
      std::lock_guard lock(mutex_);
      --count_;
    }
    changed_.notify_all();
  }
  void wait_all() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  long count_ = 0;
};

int run(int argc, char** argv) {
  auto options = driver::parse_options(argc, argv);
  if (!options) {
    std::cerr << "parvela-commands: " << options.error() << "\n" << driver::usage();
    return 2;
  }
  if (options->help) {
    std::cout << driver::usage();
    return 0;
  }

  driver::LineWriter writer(stdout);
  auto app = std::make_shared<driver::LineAppHandle>(writer);
  auto setup = state::setup_core(app, driver::services(*options));
  if (!setup) {
    std::cerr << "Failed to setup app: error encountered during setup hook: "
              << setup.error().to_string() << "\n";
    return 1;
  }

  Outstanding outstanding;
  {
    runtime::Runtime runtime;
    commands::Dispatcher dispatcher(setup->state, app, runtime);
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      auto request = driver::parse_request_line(line);
      if (!request) {
        writer.answer(request.error().id, false,
                      nlohmann::json(request.error().reason)
                          .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        continue;
      }
      outstanding.add();
      commands::Resolver resolver(
          [&writer, &outstanding, id = request->id](bool ok, std::string json) {
            writer.answer(id, ok, json);
            outstanding.done();
          });
      commands::Invocation invocation{request->command, std::move(request->args), resolver};
      if (!dispatcher.dispatch(std::move(invocation))) {
        resolver.reject_text(commands::not_found_message(request->command));
      }
    }
    outstanding.wait_all();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away must not kill the driver halfway through a line.
  ::signal(SIGPIPE, SIG_IGN);
  try {
    return run(argc, argv);
  } catch (const std::exception& failure) {
    std::cerr << "parvela-commands: " << failure.what() << "\n";
    return 1;
  }
}

#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "app/recording_app_handle.h"
#include "commands/dispatcher.h"
#include "runtime/runtime.h"
#include "secrets/memory_credential_store.h"
#include "state/app_state.h"

namespace commands::testing {

// A real application state in a private temporary folder (SQLite file, drafts folder, keys in
// memory; the upload services at `hosts`, by default their built-in addresses, which tests
// without fakes never reach; the chat client over whichever bridge the test links), a runtime,
// a recording application and a dispatcher over them.
class TestState {
 public:
  struct Answer {
    bool ok;
    nlohmann::json value;  // the result, or the rejection
  };

  explicit TestState(upload::UploadService::Hosts hosts = {})
      : folder_(std::filesystem::temp_directory_path() /
                ("parvela-commands-" + std::to_string(::getpid()) + "-" +
                 std::to_string(std::random_device{}()))),
        app_(std::make_shared<app::RecordingAppHandle>()),
        credentials_(std::make_shared<secrets::MemoryCredentialStore>()) {
    std::filesystem::create_directories(folder_);
    state::AppState::Services services;
    services.credentials = credentials_;
    services.hosts = std::move(hosts);
    auto opened = state::AppState::open(folder_ / "data" / "parvela.sqlite3",
                                        folder_ / "cache" / "drafts", app_, services);
    if (!opened) throw std::runtime_error(opened.error().debug_string());
    state_ = std::make_unique<state::AppState>(std::move(*opened));
    dispatcher_ = std::make_unique<Dispatcher>(*state_, app_, runtime_);
  }
  ~TestState() {
    runtime_.shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  const state::AppState& state() const { return *state_; }
  app::RecordingAppHandle& app() { return *app_; }
  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path drafts_folder() const { return folder_ / "cache" / "drafts"; }
  app::AppHandlePtr app_handle() const { return app_; }
  secrets::MemoryCredentialStore& credentials() { return *credentials_; }
  Dispatcher& dispatcher() { return *dispatcher_; }

  // Dispatches and waits (bounded) for the one answer; none when the name was not handled.
  std::optional<Answer> call(const std::string& command,
                             const nlohmann::json& args = nlohmann::json::object()) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    Resolver resolver([promise](bool ok, std::string json) {
      promise->set_value({ok, nlohmann::json::parse(json)});
    });
    if (!dispatcher_->dispatch({command, args, resolver})) return std::nullopt;
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      throw std::runtime_error(command + " did not answer");
    }
    return future.get();
  }

  // Poisons one of the state's mutexes the way a failing holder does.
  template <typename T>
  static void poison(runtime::Guarded<T>& guarded) {
    try {
      auto held = guarded.lock();
      throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
  }

 private:
  std::filesystem::path folder_;
  std::shared_ptr<app::RecordingAppHandle> app_;
  std::shared_ptr<secrets::MemoryCredentialStore> credentials_;
  runtime::Runtime runtime_;
  std::unique_ptr<state::AppState> state_;
  std::unique_ptr<Dispatcher> dispatcher_;
};

}  // namespace commands::testing

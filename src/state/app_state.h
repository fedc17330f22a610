#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include <tl/expected.hpp>

#include "app/app_handle.h"
#include "db/database.h"
#include "discord/client.h"
#include "error/app_error.h"
#include "files/draft_store.h"
#include "runtime/cancellation.h"
#include "runtime/guarded.h"
#include "secrets/credential_store.h"
#include "upload/upload_service.h"

namespace state {

// Running uploads: job id to the cancellation token of that upload. An entry exists exactly
// while its upload transfers.
using UploadJobs = std::unordered_map<std::string, runtime::CancellationToken>;

// The one shared state of the process. Each mutable member sits behind its own poisoning mutex;
// a command holds at most one of them at a time, briefly, and never across a network wait, so
// there is no lock order. The upload service is immutable and the chat client synchronises
// itself: both are used without a lock.
struct StateInner {
  StateInner(db::Database database, files::DraftStore drafts,
             std::shared_ptr<upload::UploadService> upload_service,
             std::shared_ptr<discord::client::DiscordClient> discord);
  StateInner(const StateInner&) = delete;
  StateInner& operator=(const StateInner&) = delete;

  runtime::Guarded<db::Database> database;
  runtime::Guarded<files::DraftStore> drafts;
  runtime::Guarded<UploadJobs> upload_jobs;
  std::shared_ptr<upload::UploadService> upload_service;
  // Never null. Released with the state, which the program keeps until it ends.
  std::shared_ptr<discord::client::DiscordClient> discord;
};

// A cheap copyable handle on the process's StateInner; copies share it.
class AppState {
 public:
  // What the process runs against besides its folders. Left as made, the system keychain and
  // the upload services' built-in hosts are used.
  struct Services {
    std::shared_ptr<secrets::CredentialStore> credentials;
    upload::UploadService::Hosts hosts;
  };

  // Builds the state in this order: credential store, upload service, database (opened and
  // migrated at `database_path`), draft store (in `drafts_folder`, leftovers purged), an empty
  // job map, then the chat client over `app` (to which it sends the "discord://" events) and the
  // credential store, which may resume a saved session. The first failure is returned unchanged;
  // an invalid chat application id or redirect address, or a bridge that cannot start, is one.
  static tl::expected<AppState, error::AppError> open(const std::filesystem::path& database_path,
                                                      const std::filesystem::path& drafts_folder,
                                                      app::AppHandlePtr app,
                                                      Services services = {});

  StateInner& inner() const { return *inner_; }
  StateInner* operator->() const { return inner_.get(); }

 private:
  explicit AppState(std::shared_ptr<StateInner> inner) : inner_(std::move(inner)) {}

  std::shared_ptr<StateInner> inner_;
};

// What start-up needs before the window system takes over: the opened state and the saved
// quick-drop shortcut.
struct CoreSetup {
  AppState state;
  std::string shortcut;
};

// The setup steps that need no window system: resolve the per-user data and cache folders
// ("SETUP_ERROR"), open the state with "parvela.sqlite3" in the data folder and "drafts" in the
// cache folder, then read the saved settings under the database lock ("STATE_LOCK" when it is
// poisoned, or the settings error) and keep their shortcut.
tl::expected<CoreSetup, error::AppError> setup_core(app::AppHandlePtr app,
                                                    AppState::Services services = {});

// "SETUP_ERROR", not recoverable, with the shell's error text as internal cause.
error::AppError setup_error(std::string_view shell_error);

// "STATE_LOCK": the database lock was poisoned while start-up read the settings.
error::AppError state_lock_error();

}  // namespace state

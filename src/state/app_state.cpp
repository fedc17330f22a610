/*
 * Opens what the program's core works on and keeps it in one shared StateInner. setup_core finds
 * the data and cache folders, has AppState::open build the services, database and draft store in
 * turn, then reads the settings so that the caller gets the shortcut along with the state. The
 * first failure ends the work and is returned as an AppError, and the local owners release what
 * was opened before it.
 */
#include "state/app_state.h"

#include <utility>

#include "paths/paths.h"
#include "secrets/system_credential_store.h"

namespace state {

StateInner::StateInner(db::Database database_value, files::DraftStore drafts_value,
                       std::shared_ptr<upload::UploadService> upload_service_value,
                       std::shared_ptr<discord::client::DiscordClient> discord_value)
    : database(std::move(database_value)),
      drafts(std::move(drafts_value)),
      upload_jobs(),
      upload_service(std::move(upload_service_value)),
      discord(std::move(discord_value)) {}

tl::expected<AppState, error::AppError> AppState::open(const std::filesystem::path& database_path,
                                                       const std::filesystem::path& drafts_folder,
                                                       app::AppHandlePtr app, Services services) {
  // One store serves both the upload service and the Discord client; the system's store is used
  // unless the caller supplied one.
  std::shared_ptr<secrets::CredentialStore> credentials = std::move(services.credentials);
  if (!credentials) credentials = std::make_shared<secrets::SystemCredentialStore>();

  auto upload_service = upload::UploadService::create(credentials, std::move(services.hosts));
  if (!upload_service) return tl::make_unexpected(std::move(upload_service).error());

  auto database = db::Database::open(database_path);
  if (!database) return tl::make_unexpected(std::move(database).error());

  auto drafts = files::DraftStore::open(drafts_folder);
  if (!drafts) return tl::make_unexpected(std::move(drafts).error());

  auto discord = discord::client::DiscordClient::create(std::move(app), credentials);
  if (!discord) return tl::make_unexpected(std::move(discord).error());

  return AppState(std::make_shared<StateInner>(
      std::move(*database), std::move(*drafts),
      std::make_shared<upload::UploadService>(std::move(*upload_service)), std::move(*discord)));
}

// The message stays general, while the detailed text is kept apart from it as the internal cause.
error::AppError setup_error(std::string_view shell_error) {
  return error::AppError("SETUP_ERROR", "Parvela could not initialize its local desktop services.")
      .recoverable(false)
      .internal_cause(std::string(shell_error));
}

error::AppError state_lock_error() {
  return error::AppError("STATE_LOCK", "Parvela could not read its local settings.");
}

namespace {

// The folder failure with its reason, as the cause of the setup error.
std::string folder_failure(const error::AppError& failure) {
  // With a failure reading A and a cause B the result is A (B); without a cause it is A alone.
  std::string text = failure.to_string();
  if (failure.internal_cause()) text += " (" + *failure.internal_cause() + ")";
  return text;
}

}  // namespace

tl::expected<CoreSetup, error::AppError> setup_core(app::AppHandlePtr app,
                                                    AppState::Services services) {
  auto data_folder = paths::data_dir();
  // Folder failures are wrapped as SETUP_ERROR here, whereas errors from AppState::open below are
  // passed on unchanged.
  if (!data_folder) return tl::make_unexpected(setup_error(folder_failure(data_folder.error())));
  auto cache_folder = paths::cache_dir();
  if (!cache_folder) return tl::make_unexpected(setup_error(folder_failure(cache_folder.error())));

  auto state = AppState::open(*data_folder / "parvela.sqlite3", *cache_folder / "drafts",
                              std::move(app), std::move(services));
  if (!state) return tl::make_unexpected(std::move(state).error());

  // Taking the lock can itself fail, so the result is checked before the settings are read through
  // it.
  auto database = (*state)->database.lock();
  if (!database) return tl::make_unexpected(state_lock_error());
  auto settings = (*database)->load_settings();
  if (!settings) return tl::make_unexpected(std::move(settings).error());
  // The lock is still held here. Moving the state hands over its handle, while StateInner and the
  // locked database stay in place on the heap.
  return CoreSetup{std::move(*state), std::move(settings->shortcut)};
}

}  // namespace state

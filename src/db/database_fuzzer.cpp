// The database file is outside input: another program, a restored backup or a crash can leave
// any layout and any values in it. Each input is a SQL script that builds such a file; the
// fuzzer then opens it (migrations included) and runs every read, which must fail cleanly or
// succeed, never crash.
#include <sqlite3.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "db/database.h"

namespace {

namespace fs = std::filesystem;

// The script may only shape this one file: no other database attached (which also rules out
// VACUUM INTO), and no unbounded work.
int refuse_attach(void*, int action, const char*, const char*, const char*, const char*) {
  return action == SQLITE_ATTACH || action == SQLITE_DETACH ? SQLITE_DENY : SQLITE_OK;
}
int stop_long_scripts(void* steps) { return ++*static_cast<int*>(steps) > 10'000; }

// A plain array, so the exit handler never sees a destroyed object.
char scratch_dir[4096];

void remove_scratch() {
  std::error_code ignored;
  fs::remove_all(scratch_dir, ignored);
}

const fs::path& scratch() {
  static const fs::path dir = [] {
    const std::string pattern = (fs::temp_directory_path() / "parvela-db-fuzz-XXXXXX").string();
    if (pattern.size() >= sizeof scratch_dir) std::abort();
    pattern.copy(scratch_dir, pattern.size());
    if (mkdtemp(scratch_dir) == nullptr) std::abort();
    std::atexit(remove_scratch);
    return fs::path(scratch_dir);
  }();
  return dir;
}

void build_file(const fs::path& path, const std::string& script) {
  sqlite3* connection = nullptr;
  if (sqlite3_open(path.c_str(), &connection) == SQLITE_OK) {
    int steps = 0;
    sqlite3_limit(connection, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_set_authorizer(connection, refuse_attach, nullptr);
    sqlite3_progress_handler(connection, 100, stop_long_scripts, &steps);
    sqlite3_exec(connection, script.c_str(), nullptr, nullptr, nullptr);
  }
  sqlite3_close(connection);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path path = scratch() / "fuzz.sqlite3";
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    std::error_code ignored;
    fs::remove(path.string() + suffix, ignored);
  }
  build_file(path, std::string(reinterpret_cast<const char*>(data), size));

  auto database = db::Database::open(path);
  if (!database) return 0;
  (void)database->load_settings();
  (void)database->history();
  (void)database->history_item("h1");
  (void)database->discord_sends();
  (void)database->discord_favorites();
  (void)database->purge_old_history(30);
  return 0;
}

/*
 * Keeps the set of favourite Discord users in discord_favorites, one row per user id with the time
 * it was set. Adding and removing are both safe to repeat, because neither treats an unchanged
 * table as an error.
 */
#include <iterator>
#include <utility>

#include "db/database.h"
#include "util/timestamp.h"

namespace db {

tl::expected<std::set<std::string>, error::AppError> Database::discord_favorites() {
  auto statement =
      sqlite::Statement::prepare(connection_.get(), "SELECT user_id FROM discord_favorites");
  if (!statement) return tl::unexpected(std::move(statement.error()));
  // The first failed row ends the collection, so callers get the full set or an error.
  auto ids = sqlite::collect(*statement, [](const sqlite::Statement& row) { return row.text(0); });
  if (!ids) return tl::unexpected(std::move(ids.error()));
  return std::set<std::string>(std::make_move_iterator(ids->begin()),
                               std::make_move_iterator(ids->end()));
}

tl::expected<void, error::AppError> Database::set_discord_favorite(std::string_view user_id,
                                                                   bool favorite) {
  // INSERT OR IGNORE keeps the time a favourite was first set.
  auto changed = favorite
                     ? sqlite::run(connection_.get(),
                                   "INSERT OR IGNORE INTO discord_favorites(user_id, created_at) "
                                   "VALUES (?1, ?2)",
                                   user_id, util::now_rfc3339_utc())
                     : sqlite::run(connection_.get(),
                                   "DELETE FROM discord_favorites WHERE user_id = ?1", user_id);
  // Only SQL failure is reported. Zero changed rows, from an ignored insert or a delete that
  // matched nothing, still counts as success.
  if (!changed) return tl::unexpected(std::move(changed.error()));
  return {};
}

}  // namespace db

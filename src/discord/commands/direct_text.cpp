#include "discord/commands/direct_text.h"

#include <algorithm>
#include <variant>

#include "files/bounded_read.h"

namespace commands {

tl::expected<std::optional<std::string>, error::AppError> direct_text_content(
    const models::StoredDraft& stored) {
  if (stored.sources.size() != 1) return std::nullopt;
  const auto& entries = stored.draft.entries;
  if (!std::all_of(entries.begin(), entries.end(), [](const auto& e) { return e.is_text; })) {
    return std::nullopt;
  }
  const auto& content = stored.sources.front().content;
  if (const auto* text = std::get_if<models::DraftSource::Text>(&content)) {
    return std::optional<std::string>(text->text);
  }
  auto read = files::read_text_bounded(std::get<models::DraftSource::File>(content).path,
                                       kDirectTextFileLimit);
  if (!read) return tl::unexpected(std::move(read.error()));
  return std::optional<std::string>(std::move(*read));
}

}  // namespace commands

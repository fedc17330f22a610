#include <cstddef>
#include <string>
#include <string_view>

#include "db/database.h"
#include "error/codes.h"
#include "util/timestamp.h"

namespace db {
namespace {

constexpr std::size_t kMaxShortcutBytes = 100;

error::AppError invalid(const char* message) {
  return error::AppError(error::codes::kInvalidInput, message);
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The length of the UTF-8 sequence at the start of `text` and its code point, or 0 when the
// bytes are not a well-formed sequence.
std::size_t decode(std::string_view text, char32_t& code_point) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || length > text.size() || lead > 0xF4) return 0;
  code_point = length == 1 ? lead : lead & (0x3F >> (length - 1));
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    code_point = (code_point << 6) | (next & 0x3F);
  }
  // Overlong forms (an over-long space is still not a space) and surrogates are ill-formed.
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code_point < kSmallest[length] || code_point > 0x10FFFF ||
      (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    return 0;
  }
  return length;
}

// True when the text is empty once Unicode white space is trimmed from both ends. A byte that
// is not UTF-8 counts as a character.
bool is_blank(std::string_view text) {
  while (!text.empty()) {
    char32_t c = 0;
    const std::size_t length = decode(text, c);
    if (length == 0 || !is_white_space(c)) return false;
    text.remove_prefix(length);
  }
  return true;
}

// The first rule the settings break, in the order the user sees them on the settings screen.
tl::expected<void, error::AppError> validate(const models::AppSettings& settings) {
  if (settings.locale != "fr" && settings.locale != "en") {
    return tl::unexpected(invalid("Unsupported language."));
  }
  if (settings.theme != "dark" && settings.theme != "light" && settings.theme != "system") {
    return tl::unexpected(invalid("Unsupported theme."));
  }
  if (settings.history_retention_days < 1 || settings.history_retention_days > 3650) {
    return tl::unexpected(invalid("History retention must be between 1 and 3650 days."));
  }
  if (is_blank(settings.shortcut) || settings.shortcut.size() > kMaxShortcutBytes) {
    return tl::unexpected(invalid("The shortcut is invalid."));
  }
  return {};
}

}  // namespace

tl::expected<models::AppSettings, error::AppError> Database::load_settings() {
  auto statement =
      sqlite::Statement::prepare(connection_.get(), "SELECT json FROM app_settings WHERE id = 1");
  if (!statement) return tl::unexpected(std::move(statement.error()));
  auto row = statement->step();
  if (!row) return tl::unexpected(std::move(row.error()));
  if (!*row) return models::AppSettings::defaults();
  auto text = statement->text(0);
  if (!text) return tl::unexpected(std::move(text.error()));
  auto settings = models::read_app_settings_text(*text);
  if (!settings) return tl::unexpected(error::AppError::from(settings.error()));
  return std::move(*settings);
}

tl::expected<void, error::AppError> Database::save_settings(const models::AppSettings& settings) {
  if (auto valid = validate(settings); !valid) return valid;
  auto statement = sqlite::Statement::prepare(
      connection_.get(),
      "INSERT INTO app_settings(id, json, updated_at) VALUES (1, ?1, ?2) "
      "ON CONFLICT(id) DO UPDATE SET json = excluded.json, updated_at = excluded.updated_at");
  if (!statement) return tl::unexpected(std::move(statement.error()));
  if (auto bound = statement->bind_all(models::to_json_text(settings), util::now_rfc3339_utc());
      !bound) {
    return bound;
  }
  return statement->run();
}

}  // namespace db

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "error/json_error.h"
#include "models/json_text.h"
#include "models/record_reader.h"

namespace models {

// The user's settings. Written to the page and to the database; read from both. The reader
// checks only JSON types; which values are allowed is decided where settings are saved.
struct AppSettings {
  std::string locale{};    // "fr" or "en" once saved
  std::string theme{};     // "dark", "light" or "system" once saved
  std::string shortcut{};  // accelerator of the quick-drop shortcut
  bool scanner_enabled = false;
  bool scan_archives = false;
  std::uint32_t history_retention_days = 0;
  bool copy_link_after_upload = false;

  // "fr", "system", "CommandOrControl+Shift+Space", true, false, 90, true.
  static AppSettings defaults();

  friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

// {"locale","theme","shortcut","scannerEnabled","scanArchives","historyRetentionDays",
//  "copyLinkAfterUpload"} in that order.
void to_json(Json& out, const AppSettings& settings);

// From a command argument: every key required, null and ill-typed values refused, other keys
// ignored; no key is ever filled with its default.
tl::expected<AppSettings, error::JsonError> read_app_settings(const json::Node& node);
tl::expected<AppSettings, error::JsonError> read_app_settings(const nlohmann::json& value);
// From stored text: as above, and a repeated key or anything after the object is refused too.
tl::expected<AppSettings, error::JsonError> read_app_settings_text(std::string_view text);

}  // namespace models

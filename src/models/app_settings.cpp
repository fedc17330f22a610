/*
 * Converts the settings record to and from JSON and supplies its default values. Both the value
 * and the text reader end in the Node overload, so they share one set of field checks. The key
 * names are spelled out once for writing and once for reading, and the two lists must stay in step
 * or saved settings will no longer load.
 */
#include "models/app_settings.h"

namespace models {

AppSettings AppSettings::defaults() {
  return AppSettings{
      .locale = "fr",
      .theme = "system",
      .shortcut = "CommandOrControl+Shift+Space",
      .scanner_enabled = true,
      .scan_archives = false,
      .history_retention_days = 90,
      .copy_link_after_upload = true,
  };
}

void to_json(Json& out, const AppSettings& settings) {
  // Starts from an empty object, so nothing previously held in out survives.
  out = Json::object();
  out["locale"] = settings.locale;
  out["theme"] = settings.theme;
  out["shortcut"] = settings.shortcut;
  out["scannerEnabled"] = settings.scanner_enabled;
  out["scanArchives"] = settings.scan_archives;
  out["historyRetentionDays"] = settings.history_retention_days;
  out["copyLinkAfterUpload"] = settings.copy_link_after_upload;
}

tl::expected<AppSettings, error::JsonError> read_app_settings(const json::Node& node) {
  json::ObjectReader reader(node, "AppSettings");
  AppSettings settings{
      .locale = reader.text("locale"),
      .theme = reader.text("theme"),
      .shortcut = reader.text("shortcut"),
      .scanner_enabled = reader.boolean("scannerEnabled"),
      .scan_archives = reader.boolean("scanArchives"),
      .history_retention_days = reader.u32("historyRetentionDays"),
      .copy_link_after_upload = reader.boolean("copyLinkAfterUpload"),
  };
  // Must come before settings is used: the fields above are filled without checking for errors,
  // and a refusal surfaces only here.
  if (auto done = reader.finish(); !done) return tl::unexpected(std::move(done.error()));
  return settings;
}

tl::expected<AppSettings, error::JsonError> read_app_settings(const nlohmann::json& value) {
  // Wrapping the value in a Node selects the overload above instead of calling this one again.
  return read_app_settings(json::Node{value});
}

tl::expected<AppSettings, error::JsonError> read_app_settings_text(std::string_view text) {
  return json::read_text(text, [](const json::Node& node) { return read_app_settings(node); });
}

}  // namespace models

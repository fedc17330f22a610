#pragma once

#include <cstdio>
#include <mutex>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/recording_app_handle.h"

namespace driver {

// Writes whole lines to one stream under one lock, so answers and events from any thread never
// interleave, and flushes each line so a reading test sees it at once.
class LineWriter {
 public:
  explicit LineWriter(std::FILE* out) : out_(out) {}

  // {"id":<id>,"ok":true,"value":<json>} or {"id":<id>,"ok":false,"error":<json>}
  void answer(const nlohmann::json& id, bool ok, std::string_view json);
  // {"event":"<name>","payload":<json>}
  void event(std::string_view name, std::string_view payload_json);

 private:
  void write_line(std::string_view line);

  std::mutex mutex_;
  std::FILE* out_;
};

// The driver's application: events go out as lines; window and shortcut requests are recorded
// and succeed, as there are no windows.
class LineAppHandle : public app::RecordingAppHandle {
 public:
  explicit LineAppHandle(LineWriter& writer) : writer_(writer) {}
  void emit(std::string_view event, std::string_view payload_json) override;

 private:
  LineWriter& writer_;
};

}  // namespace driver

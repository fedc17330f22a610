/*
 * Builds each output line in full before write_line takes the lock, so the lock covers only the
 * writing.
 */
#include "line_writer.h"

#include <string>

namespace driver {
namespace {

std::string json_text(const nlohmann::json& value) {
  // Invalid UTF-8 is replaced, where the default handler would throw; the negative indent keeps
  // the text on one line.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

void LineWriter::answer(const nlohmann::json& id, bool ok, std::string_view json) {
  std::string line =
      "{\"id\":" + json_text(id) + (ok ? ",\"ok\":true,\"value\":" : ",\"ok\":false,\"error\":");
  // Inserted unchanged, so the caller must pass complete JSON without line breaks.
  line += json;
  line += '}';
  write_line(line);
}

void LineWriter::event(std::string_view name, std::string_view payload_json) {
  std::string line = "{\"event\":" + json_text(std::string(name)) + ",\"payload\":";
  line += payload_json;
  line += '}';
  write_line(line);
}

void LineWriter::write_line(std::string_view line) {
  std::lock_guard lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

void LineAppHandle::emit(std::string_view event, std::string_view payload_json) {
  writer_.event(event, payload_json);
}

}  // namespace driver

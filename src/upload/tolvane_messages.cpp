/*
 * Turns the API's reply bodies into plain structs and builds its request bodies. The three readers
 * differ only in the lambda they pass to `read_record`, which parses the body, opens it as a named
 * record, runs the lambda and stops at the first failure. The builders fill an `ordered_json` and
 * end in `compact`. Field values are copied as they come: whether an id or URL is acceptable is
 * decided by the validators, not here.
 */
#include "upload/tolvane_messages.h"

#include <nlohmann/json.hpp>

#include "upload/json_record.h"

namespace upload::tolvane {
namespace {

using nlohmann::ordered_json;

// Text from the user may hold invalid UTF-8 only by mistake; it is sent with U+FFFD rather
// than failing the upload.
std::string compact(const ordered_json& value) {
  // The default error handler of `dump` throws on invalid UTF-8, so `replace` is what keeps a bad
  // byte in a title from becoming an exception. An indent of -1 gives a single line.
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// `fill` reports success by returning "", so a failure text must never be empty or the record
// would pass as read.
template <typename Record, typename Fill>
tl::expected<Record, std::string> read_record(std::string_view body, std::string_view name,
                                              Fill fill) {
  auto value = parse_json_reply(body);
  if (!value) return tl::make_unexpected(value.error());
  auto record = JsonRecord::open(*value, name);
  if (!record) return tl::make_unexpected(record.error());
  Record out;
  // On failure the half-filled `out` is dropped, so a caller gets either a complete record or only
  // the text.
  if (auto failed = fill(*record, out); !failed.empty()) return tl::make_unexpected(failed);
  return out;
}

// Reads a required string field into `target`; returns the failure text or "".
std::string take(const JsonRecord& record, std::string_view key, std::string& target) {
  // `target` keeps its old value when the field can't be read.
  auto value = record.required_string(key);
  if (!value) return value.error();
  target = std::move(*value);
  return {};
}

}  // namespace

tl::expected<DeviceResponse, std::string> read_device_response(std::string_view body) {
  return read_record<DeviceResponse>(
      body, "struct DeviceResponse", [](const JsonRecord& record, DeviceResponse& out) {
        if (auto e = take(record, "deviceId", out.device_id); !e.empty()) return e;
        return take(record, "deviceToken", out.device_token);
      });
}

tl::expected<CreateUploadResponse, std::string> read_create_upload_response(std::string_view body) {
  return read_record<CreateUploadResponse>(
      body, "struct CreateUploadResponse", [](const JsonRecord& record, CreateUploadResponse& out) {
        // Fields are read one after the other, so a reply that lacks both uploadId and shareUrl
        // reports only uploadId.
        if (auto e = take(record, "uploadId", out.upload_id); !e.empty()) return e;
        if (auto e = take(record, "uploadUrl", out.upload_url); !e.empty()) return e;
        auto headers = record.required_string_map("requiredHeaders");
        if (!headers) return headers.error();
        out.required_headers = std::move(*headers);
        return take(record, "shareUrl", out.share_url);
      });
}

tl::expected<UploadView, std::string> read_upload_view(std::string_view body) {
  return read_record<UploadView>(body, "struct UploadView",
                                 [](const JsonRecord& record, UploadView& out) {
                                   if (auto e = take(record, "shareUrl", out.share_url); !e.empty())
                                     return e;
                                   return take(record, "expiresAt", out.expires_at);
                                 });
}

std::string create_upload_body(const UploadInput& input) {
  // Insertion order is the order on the wire. A plain `nlohmann::json` would sort the keys and put
  // contentType first.
  ordered_json body;
  body["fileName"] = input.file_name;
  body["title"] = input.title;
  body["description"] = input.description;
  body["contentType"] = input.content_type;
  body["sizeBytes"] = input.size;
  // A lifetime of 0 is sent as 3600 and one of 10,000,000 as 604800.
  body["expiresInSeconds"] = clamp_lifetime(input.lifetime_seconds);
  return compact(body);
}

std::string complete_upload_body(std::string_view checksum_hex) {
  ordered_json body;
  body["checksumSha256"] = checksum_hex;
  return compact(body);
}

std::string renew_upload_body(std::uint64_t lifetime_seconds) {
  ordered_json body;
  body["expiresInSeconds"] = clamp_lifetime(lifetime_seconds);
  return compact(body);
}

}  // namespace upload::tolvane

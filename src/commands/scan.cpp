/*
 * Scans and redacts stored drafts, and writes scan results straight to JSON text without building
 * a document tree first. A scan copies the draft and loads the settings under two separate short
 * locks, then runs on the copy with no lock held. The writer appends to one buffer sized
 * beforehand; commas and brackets are placed by the calling code, so each new field needs its own
 * separator.
 */
#include "commands/scan.h"

#include <charconv>
#include <cstdint>

#include "commands/command_error.h"
#include "files/large_pages.h"
#include "files/utf8.h"
#include "scanner/draft_scan.h"

namespace commands {
namespace {

// Appends JSON tokens to one string, escaping texts as models::dump_compact does: quote,
// backslash and control characters only, the short forms where JSON has them, \u00XX in lower
// case for the others; everything else, "/" and non-ASCII included, as it is.
class JsonWriter {
 public:
  // Keeps a reference, so the string must outlive the writer.
  explicit JsonWriter(std::string& out) : out_(out) {}

  void raw(std::string_view token) { out_.append(token); }

  // `name` is one of the record's constant keys, which need no escaping.
  void key(std::string_view name) {
    out_ += '"';
    out_.append(name);
    out_ += "\":";
  }

  void number(std::uint64_t value) {
    // Room for the largest 64-bit value, 18446744073709551615, which has 20 digits; the conversion
    // therefore cannot run out of space and `ec` needs no check.
    char digits[20];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    out_.append(digits, end);
  }

  void optional_number(const std::optional<std::uint64_t>& value) {
    if (value) {
      number(*value);
    } else {
      out_ += "null";
    }
  }

  void boolean(bool value) { out_ += value ? "true" : "false"; }

  void text(std::string_view value) {
    // Most texts (ids, rule ids, messages, file names) are printable ASCII with nothing to
    // escape, and are copied whole.
    bool high = false;
    bool escapes = false;
    for (char c : value) {
      // Plain char may be signed; without the cast a byte such as 0xC3 could be negative and would
      // pass for a control character.
      auto byte = static_cast<unsigned char>(c);
      high |= byte >= 0x80;
      escapes |= byte < 0x20 || byte == '"' || byte == '\\';
    }
    // Texts that are not UTF-8 (none are expected) take the generic writer, which replaces
    // each bad sequence exactly as every other answer does.
    if (high && !files::utf8::is_valid(value)) {
      // The generic writer adds the surrounding quotes itself, so this path returns before any are
      // written here.
      out_ += models::dump_compact(models::Json(std::string(value)));
      return;
    }
    out_ += '"';
    if (!escapes) {
      out_.append(value);
    } else {
      // Start of the stretch not yet copied. For a"b the quote at index 1 copies "a", writes the
      // escape and moves `plain` to 2; the append after the loop then copies "b".
      std::size_t plain = 0;
      for (std::size_t i = 0; i < value.size(); ++i) {
        auto c = static_cast<unsigned char>(value[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out_.append(value.substr(plain, i - plain));
        escape(c);
        plain = i + 1;
      }
      out_.append(value.substr(plain));
    }
    out_ += '"';
  }

 private:
  void escape(unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    switch (c) {
      case '"':
        out_ += "\\\"";
        break;
      case '\\':
        out_ += "\\\\";
        break;
      case '\b':
        out_ += "\\b";
        break;
      case '\f':
        out_ += "\\f";
        break;
      case '\n':
        out_ += "\\n";
        break;
      case '\r':
        out_ += "\\r";
        break;
      case '\t':
        out_ += "\\t";
        break;
      default:
        out_ += "\\u00";
        out_ += kHex[c >> 4];
        out_ += kHex[c & 0x0F];
        break;
    }
  }

  std::string& out_;
};

// The keys are the camelCase names the page reads. An unknown line or column is written as null,
// not left out.
void write_finding(JsonWriter& json, const models::ScanFinding& finding) {
  json.raw("{");
  json.key("id");
  json.text(finding.id);
  json.raw(",");
  json.key("ruleId");
  json.text(finding.rule_id);
  json.raw(",");
  json.key("severity");
  json.text(models::to_string(finding.severity));
  json.raw(",");
  json.key("fileName");
  json.text(finding.file_name);
  json.raw(",");
  json.key("line");
  json.optional_number(finding.line);
  json.raw(",");
  json.key("column");
  json.optional_number(finding.column);
  json.raw(",");
  json.key("redactedMatch");
  json.text(finding.redacted_match);
  json.raw(",");
  json.key("message");
  json.text(finding.message);
  json.raw(",");
  json.key("canRedact");
  json.boolean(finding.can_redact);
  json.raw("}");
}

// A generous guess of a finding's size, so the buffer grows once or not at all.
std::size_t estimated_size(const models::ScanFinding& finding) {
  // The 160 covers keys, punctuation and numbers; a wrong guess costs only a reallocation.
  return 160 + finding.id.size() + finding.rule_id.size() + finding.file_name.size() +
         finding.redacted_match.size() + finding.message.size();
}

}  // namespace

std::string scan_result_json(const models::ScanResult& result) {
  std::string out;
  std::size_t size = 256;
  // The first finding stands for all of them, and the check keeps index 0 from being read in an
  // empty list.
  if (!result.findings.empty()) size += result.findings.size() * estimated_size(result.findings[0]);
  // The extra 8 leaves room for quotes, a comma and a few escapes: a limitation of 20 bytes counts
  // as 28.
  for (const std::string& limitation : result.limitations) size += limitation.size() + 8;
  out.reserve(size);
  // Has to follow reserve(), which fixes the buffer's address, and precede the first write.
  files::take_pages_ahead(out.data(), out.capacity());

  JsonWriter json(out);
  json.raw("{");
  json.key("scannedFiles");
  json.number(result.scanned_files);
  json.raw(",");
  json.key("skippedFiles");
  json.number(result.skipped_files);
  json.raw(",");
  json.key("scannedBytes");
  json.number(result.scanned_bytes);
  json.raw(",");
  json.key("findings");
  json.raw("[");
  for (std::size_t i = 0; i < result.findings.size(); ++i) {
    if (i > 0) json.raw(",");
    write_finding(json, result.findings[i]);
  }
  json.raw("],");
  json.key("durationMs");
  json.number(result.duration_ms);
  json.raw(",");
  json.key("limitations");
  json.raw("[");
  for (std::size_t i = 0; i < result.limitations.size(); ++i) {
    if (i > 0) json.raw(",");
    json.text(result.limitations[i]);
  }
  json.raw("]}");
  return out;
}

// Returns the draft by value, so later work on it needs no lock.
tl::expected<models::StoredDraft, error::AppError> copy_draft(const state::AppState& state,
                                                              const std::string& draft_id) {
  auto drafts = state->drafts.lock();
  if (!drafts) return tl::make_unexpected(lock_error(drafts.error()));
  return (*drafts)->get(draft_id);
}

tl::expected<models::AppSettings, error::AppError> load_settings(const state::AppState& state) {
  auto database = state->database.lock();
  if (!database) return tl::make_unexpected(lock_error(database.error()));
  return (*database)->load_settings();
}

// Each helper releases its lock before returning, so the drafts and database locks are never held
// together here. Changes made to the draft during the scan do not show in its result.
tl::expected<models::ScanResult, error::AppError> scan_draft(const state::AppState& state,
                                                             const std::string& draft_id) {
  auto draft = copy_draft(state, draft_id);
  if (!draft) return tl::make_unexpected(std::move(draft).error());
  auto settings = load_settings(state);
  if (!settings) return tl::make_unexpected(std::move(settings).error());
  return scanner::scan_stored_with_archives(*draft, settings->scan_archives);
}

tl::expected<models::Draft, error::AppError> redact_draft(
    const state::AppState& state, const std::string& draft_id,
    const std::vector<std::string>& finding_ids) {
  auto drafts = state->drafts.lock();
  if (!drafts) return tl::make_unexpected(lock_error(drafts.error()));
  // Unlike the scan, this works on the store itself and holds the drafts lock until the redaction
  // is done.
  return (*drafts)->redact(draft_id, finding_ids);
}

}  // namespace commands

#include "commands/scan_answer.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "files/large_pages.h"
#include "files/utf8.h"
#include "models/json_text.h"
#include "util/spread_work.h"

namespace commands {
namespace {

// Where a JsonWriter puts its bytes: one call, put(bytes), per piece.

// Appends to a string.
class AppendTo {
 public:
  explicit AppendTo(std::string& out) : out_(out) {}
  void put(std::string_view bytes) { out_.append(bytes); }

 private:
  std::string& out_;
};

// Counts the bytes, writing nothing.
class ByteCount {
 public:
  std::size_t bytes() const { return bytes_; }
  void put(std::string_view bytes) { bytes_ += bytes.size(); }

 private:
  std::size_t bytes_ = 0;
};

// Writes into a place of a buffer measured for it beforehand: never past its end, and a writer
// that does not fill it exactly is a fault in the measuring.
class MeasuredPlace {
 public:
  MeasuredPlace(char* begin, std::size_t size) : at_(begin), end_(begin + size) {}

  bool filled() const { return at_ == end_; }

  void put(std::string_view bytes) {
    if (bytes.size() > static_cast<std::size_t>(end_ - at_)) {
      throw std::logic_error("the scan answer outgrew its measured size");
    }
    std::memcpy(at_, bytes.data(), bytes.size());
    at_ += bytes.size();
  }

 private:
  char* at_;
  char* end_;
};

// Whether a text holds bytes outside ASCII, and bytes JSON escapes (control characters, quote,
// backslash): eight bytes at a time, as the texts are looked at once per finding.
struct TextFlags {
  bool high;
  bool escapes;
};

TextFlags text_flags(std::string_view value) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kTops = 0x8080808080808080ull;
  // Top bit of a byte set where the byte is below n (n <= 128), for the word as a whole.
  auto below = [](std::uint64_t word, std::uint64_t n) {
    return (word - kOnes * n) & ~word & kTops;
  };
  std::uint64_t high = 0;
  std::uint64_t escapes = 0;
  std::size_t i = 0;
  for (; i + 8 <= value.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, value.data() + i, sizeof word);
    high |= word & kTops;
    escapes |= below(word, 0x20) | below(word ^ (kOnes * '"'), 1) | below(word ^ (kOnes * '\\'), 1);
  }
  TextFlags flags{high != 0, escapes != 0};
  for (; i < value.size(); ++i) {
    auto byte = static_cast<unsigned char>(value[i]);
    flags.high |= byte >= 0x80;
    flags.escapes |= byte < 0x20 || byte == '"' || byte == '\\';
  }
  return flags;
}

// Puts JSON tokens to `Out` (an AppendTo, a ByteCount or a MeasuredPlace), escaping texts as
// models::dump_compact does: quote, backslash and control characters only, the short forms where
// JSON has them, \u00XX in lower case for the others; everything else, "/" and non-ASCII
// included, as it is.
template <typename Out>
class JsonWriter {
 public:
  explicit JsonWriter(Out& out) : out_(out) {}

  // Punctuation and the record's constant keys, which need no escaping.
  void raw(std::string_view token) { out_.put(token); }

  void number(std::uint64_t value) {
    char digits[20];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    out_.put(std::string_view(digits, static_cast<std::size_t>(end - digits)));
  }

  void optional_number(const std::optional<std::uint64_t>& value) {
    if (value) {
      number(*value);
    } else {
      out_.put("null");
    }
  }

  void boolean(bool value) { out_.put(value ? "true" : "false"); }

  void text(std::string_view value) {
    // Most texts (ids, rule ids, messages, file names) are printable ASCII with nothing to
    // escape, and are copied whole.
    auto [high, escapes] = text_flags(value);
    // Texts that are not UTF-8 (none are expected) take the generic writer, which replaces
    // each bad sequence exactly as every other answer does.
    if (high && !files::utf8::is_valid(value)) {
      out_.put(models::dump_compact(models::Json(std::string(value))));
      return;
    }
    out_.put("\"");
    if (!escapes) {
      out_.put(value);
    } else {
      std::size_t plain = 0;
      for (std::size_t i = 0; i < value.size(); ++i) {
        auto c = static_cast<unsigned char>(value[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out_.put(value.substr(plain, i - plain));
        escape(c);
        plain = i + 1;
      }
      out_.put(value.substr(plain));
    }
    out_.put("\"");
  }

 private:
  void escape(unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    switch (c) {
      case '"':
        return out_.put("\\\"");
      case '\\':
        return out_.put("\\\\");
      case '\b':
        return out_.put("\\b");
      case '\f':
        return out_.put("\\f");
      case '\n':
        return out_.put("\\n");
      case '\r':
        return out_.put("\\r");
      case '\t':
        return out_.put("\\t");
      default: {
        const char code[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0x0F]};
        return out_.put(std::string_view(code, sizeof code));
      }
    }
  }

  Out& out_;
};

// Keys and the punctuation around them are written as one constant token each.
template <typename Out>
void write_finding(JsonWriter<Out>& json, const models::ScanFinding& finding) {
  json.raw("{\"id\":");
  json.text(finding.id);
  json.raw(",\"ruleId\":");
  json.text(finding.rule_id);
  json.raw(",\"severity\":");
  json.text(models::to_string(finding.severity));
  json.raw(",\"fileName\":");
  json.text(finding.file_name);
  json.raw(",\"line\":");
  json.optional_number(finding.line);
  json.raw(",\"column\":");
  json.optional_number(finding.column);
  json.raw(",\"redactedMatch\":");
  json.text(finding.redacted_match);
  json.raw(",\"message\":");
  json.text(finding.message);
  json.raw(",\"canRedact\":");
  json.boolean(finding.can_redact);
  json.raw("}");
}

// A generous guess of a finding's size, so the buffer grows once or not at all.
std::size_t estimated_size(const models::ScanFinding& finding) {
  return 160 + finding.id.size() + finding.rule_id.size() + finding.file_name.size() +
         finding.redacted_match.size() + finding.message.size();
}

// Findings of one slice of the answer written on a thread of its own; a shorter list is written
// by the calling thread alone.
constexpr std::size_t kFindingsPerSlice = 16384;

// The findings as the members of a JSON array, without the brackets.
template <typename Out>
void write_findings(JsonWriter<Out>& json, std::span<const models::ScanFinding> findings) {
  for (std::size_t i = 0; i < findings.size(); ++i) {
    if (i > 0) json.raw(",");
    write_finding(json, findings[i]);
  }
}

// Appends the members of a long list of findings to `out` in `slices` slices at once: each
// slice is measured, the answer grows once by their sum, and each is written into its place.
void write_in_slices(std::string& out, std::span<const models::ScanFinding> findings,
                     std::size_t slices) {
  const std::size_t per_slice = (findings.size() + slices - 1) / slices;
  auto slice_of = [&](std::size_t slice) {
    const std::size_t first = std::min(findings.size(), slice * per_slice);
    return findings.subspan(first, std::min(per_slice, findings.size() - first));
  };
  std::vector<std::size_t> sizes(slices);
  util::spread_work(slices, slices, [&](std::size_t, std::size_t slice) {
    ByteCount count;
    JsonWriter<ByteCount> json(count);
    write_findings(json, slice_of(slice));
    sizes[slice] = count.bytes();
  });
  // Where each slice begins, the comma between two slices included.
  std::vector<std::size_t> places(slices);
  std::size_t at = out.size();
  for (std::size_t slice = 0; slice < slices; ++slice) {
    if (slice > 0) ++at;
    places[slice] = at;
    at += sizes[slice];
  }
  out.resize(at);
  util::spread_work(slices, slices, [&](std::size_t, std::size_t slice) {
    if (slice > 0) out[places[slice] - 1] = ',';
    MeasuredPlace place(out.data() + places[slice], sizes[slice]);
    JsonWriter<MeasuredPlace> json(place);
    write_findings(json, slice_of(slice));
    if (!place.filled()) throw std::logic_error("the scan answer fell short of its measured size");
  });
}

}  // namespace

std::string scan_result_json(const models::ScanResult& result) {
  std::string out;
  std::size_t size = 256;
  if (!result.findings.empty()) size += result.findings.size() * estimated_size(result.findings[0]);
  for (const std::string& limitation : result.limitations) size += limitation.size() + 8;
  out.reserve(size);
  files::take_pages_ahead(out.data(), out.capacity());

  AppendTo sink(out);
  JsonWriter<AppendTo> json(sink);
  json.raw("{\"scannedFiles\":");
  json.number(result.scanned_files);
  json.raw(",\"skippedFiles\":");
  json.number(result.skipped_files);
  json.raw(",\"scannedBytes\":");
  json.number(result.scanned_bytes);
  json.raw(",\"findings\":[");
  const std::size_t slices =
      std::min(util::usable_processors(), result.findings.size() / kFindingsPerSlice);
  if (slices > 1) {
    write_in_slices(out, result.findings, slices);
  } else {
    write_findings(json, std::span(result.findings));
  }
  json.raw("],\"durationMs\":");
  json.number(result.duration_ms);
  json.raw(",\"limitations\":[");
  for (std::size_t i = 0; i < result.limitations.size(); ++i) {
    if (i > 0) json.raw(",");
    json.text(result.limitations[i]);
  }
  json.raw("]}");
  return out;
}

}  // namespace commands

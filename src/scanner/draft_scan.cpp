#include "scanner/draft_scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <exception>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "files/bounded_read.h"
#include "files/errors.h"
#include "files/large_pages.h"
#include "files/names.h"
#include "scanner/archive_scan.h"
#include "scanner/content_scan.h"
#include "scanner/pattern.h"
#include "util/spread_work.h"

namespace scanner {
namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// The entry that describes a file source: the first whose relative path is the source's.
const models::DraftEntry* entry_for(const models::Draft& draft, const std::string& relative_path) {
  for (const models::DraftEntry& entry : draft.entries) {
    if (entry.relative_path && *entry.relative_path == relative_path) return &entry;
  }
  return nullptr;
}

bool has_zip_extension(const std::filesystem::path& path) {
  std::string extension = files::extension_of(path);
  if (extension.size() != 3) return false;
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
  }
  return extension == "zip";
}

// What one source of a draft gave: its counts, findings and limitations, or the error that ends
// the whole scan.
struct SourceScan {
  std::uint64_t scanned = 0;
  std::uint64_t skipped = 0;
  std::uint64_t bytes = 0;
  std::vector<models::ScanFinding> findings;
  std::vector<std::string> limitations;
  std::optional<error::AppError> error;
};

class SourceScanner {
 public:
  SourceScanner(const models::StoredDraft& draft, bool scan_archives)
      : draft_(draft), scan_archives_(scan_archives) {}

  // `buffer` holds a text file's content while it is scanned; one buffer serves file after file,
  // so their memory is taken once rather than once per file.
  SourceScan scan(const models::DraftSource& source, std::string& buffer) const {
    SourceScan out;
    std::visit([&](const auto& content) { scan(content, buffer, out); }, source.content);
    return out;
  }

 private:
  void scan(const models::DraftSource::Text& source, std::string&, SourceScan& out) const {
    add_text(source.name, source.text, out);
  }

  void scan(const models::DraftSource::File& source, std::string& buffer, SourceScan& out) const {
    const models::DraftEntry* entry = entry_for(draft_.draft, source.relative_path);
    if (entry != nullptr && entry->is_text) return scan_text_file(source, buffer, out);
    if (scan_archives_ && has_zip_extension(source.path)) return scan_zip(source, out);
    skip(fmt::format("Content not inspected: {}", source.relative_path), out);
  }

  void scan_text_file(const models::DraftSource::File& source, std::string& buffer,
                      SourceScan& out) const {
    struct stat status {};
    if (::stat(source.path.c_str(), &status) != 0) {
      out.error = files::io_error("stat", source.path, errno);
      return;
    }
    if (static_cast<std::uint64_t>(status.st_size) > kTextScanLimit) {
      skip(fmt::format("Text scan limit reached: {}", source.relative_path), out);
      return;
    }
    // Not checked for UTF-8 here: the scan checks the text and fails with the same error.
    if (auto read = files::read_file_bounded_into(source.path, kTextScanLimit, buffer); !read) {
      out.error = std::move(read.error());
      return;
    }
    add_text(source.relative_path, buffer, out);
  }

  void scan_zip(const models::DraftSource::File& source, SourceScan& out) const {
    auto archive = scan_archive(draft_.draft.id, source.path, source.relative_path);
    if (!archive) {
      skip(fmt::format("Archive could not be safely inspected: {}", source.relative_path), out);
      return;
    }
    out.scanned = archive->entries_scanned;
    out.skipped = archive->entries_skipped;
    out.bytes = archive->bytes_scanned;
    out.findings = std::move(archive->findings);
    out.limitations = std::move(archive->limitations);
  }

  void add_text(std::string_view file_name, std::string_view text, SourceScan& out) const {
    auto findings = scan_content(draft_.draft.id, file_name, text, true);
    if (!findings) {
      out.error = std::move(findings.error());
      return;
    }
    out.findings = std::move(*findings);
    out.scanned = 1;
    out.bytes = text.size();
  }

  static void skip(std::string limitation, SourceScan& out) {
    out.skipped = 1;
    out.limitations.push_back(std::move(limitation));
  }

  const models::StoredDraft& draft_;
  bool scan_archives_;
};

// Orders by file name (bytes) then start, keeping production order among equals.
bool before(const models::ScanFinding& a, const models::ScanFinding& b) {
  if (int order = a.file_name.compare(b.file_name); order != 0) return order < 0;
  return a.start < b.start;
}

void sort_by_position(std::vector<models::ScanFinding>& findings) {
  if (std::is_sorted(findings.begin(), findings.end(), before)) return;
  // The places are sorted rather than the records, then the records follow their places cycle
  // by cycle: each moves about once, and no second list of them is made.
  std::vector<std::size_t> order(findings.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return before(findings[a], findings[b]); });
  // findings[k] is to become what findings[order[k]] is now; a place done is marked order[k] = k.
  for (std::size_t k = 0; k < findings.size(); ++k) {
    if (order[k] == k) continue;
    models::ScanFinding held = std::move(findings[k]);
    std::size_t at = k;
    while (order[at] != k) {
      const std::size_t from = order[at];
      findings[at] = std::move(findings[from]);
      order[at] = at;
      at = from;
    }
    findings[at] = std::move(held);
    order[at] = at;
  }
}

// Scans every source, several at a time on threads of the scan's own (one per processor, never
// more than there are sources), so a large draft never holds up the runtime's workers that
// answer short commands; outcomes[i] is source i's, its findings in position order. Once a
// source has failed, sources after it are not started: the scan ends with the first failure in
// source order, and everything after it would be dropped. An exception thrown while scanning (out
// of memory) is carried to the caller's thread.
std::vector<SourceScan> scan_sources(const models::StoredDraft& draft, bool scan_archives) {
  const SourceScanner scanner(draft, scan_archives);
  const std::size_t count = draft.sources.size();
  std::vector<SourceScan> outcomes(count);
  std::vector<std::exception_ptr> thrown(count);
  std::atomic<std::size_t> first_failure{count};
  const std::size_t workers = std::min(util::usable_processors(), count);
  std::vector<std::string> buffers(workers);
  util::spread_work(count, workers, [&](std::size_t worker, std::size_t i) {
    if (i >= first_failure.load()) return;
    try {
      outcomes[i] = scanner.scan(draft.sources[i], buffers[worker]);
      sort_by_position(outcomes[i].findings);
    } catch (...) {
      thrown[i] = std::current_exception();
      outcomes[i].error = scan_failed_error("the scan of a source threw");
    }
    if (outcomes[i].error) {
      std::size_t seen = first_failure.load();
      while (i < seen && !first_failure.compare_exchange_weak(seen, i)) {
      }
    }
  });
  // As a scan one source after another would have: an error of an earlier source wins.
  if (std::size_t failed = first_failure.load(); failed < count && thrown[failed]) {
    std::rethrow_exception(thrown[failed]);
  }
  return outcomes;
}

bool same_span(const models::ScanFinding& kept, const models::ScanFinding& next) {
  return kept.file_name == next.file_name && kept.start == next.start && kept.end == next.end;
}

// An empty list with room for `total` findings, its memory taken ahead.
std::vector<models::ScanFinding> room_for(std::size_t total) {
  std::vector<models::ScanFinding> findings;
  findings.reserve(total);
  files::take_pages_ahead(findings.data(), total * sizeof(models::ScanFinding));
  return findings;
}

// The findings of every source, each list already in position order, merged into one list in
// that order; among equal positions, an earlier source first. That is the order one stable sort
// of the lists laid end to end in source order gives, at one move per finding. A finding whose
// file and span equal those of the finding kept just before it is dropped.
std::vector<models::ScanFinding> merge_sorted(std::vector<SourceScan>& outcomes) {
  std::size_t total = 0;
  for (const SourceScan& outcome : outcomes) total += outcome.findings.size();
  std::vector<models::ScanFinding> merged = room_for(total);

  struct Head {
    std::size_t source;
    std::size_t next;
  };
  auto finding = [&](const Head& head) -> models::ScanFinding& {
    return outcomes[head.source].findings[head.next];
  };
  // A min-heap on (position, source): std::*_heap keep the largest on top, hence the reversal.
  auto later = [&](const Head& a, const Head& b) {
    if (before(finding(b), finding(a))) return true;
    if (before(finding(a), finding(b))) return false;
    return a.source > b.source;
  };
  std::vector<Head> heads;
  for (std::size_t source = 0; source < outcomes.size(); ++source) {
    if (!outcomes[source].findings.empty()) heads.push_back({source, 0});
  }
  std::make_heap(heads.begin(), heads.end(), later);
  while (!heads.empty()) {
    std::pop_heap(heads.begin(), heads.end(), later);
    Head& head = heads.back();
    models::ScanFinding& next = finding(head);
    if (merged.empty() || !same_span(merged.back(), next)) merged.push_back(std::move(next));
    if (++head.next < outcomes[head.source].findings.size()) {
      std::push_heap(heads.begin(), heads.end(), later);
    } else {
      heads.pop_back();
    }
  }
  return merged;
}

// The sources with findings in file-name order, when each holds findings of one file only and no
// two share a file (a draft of text files): their lists then follow one another whole.
std::optional<std::vector<std::size_t>> one_file_each(const std::vector<SourceScan>& outcomes) {
  std::vector<std::size_t> order;
  for (std::size_t source = 0; source < outcomes.size(); ++source) {
    const auto& findings = outcomes[source].findings;
    if (findings.empty()) continue;
    // In position order, the first and last share a name only when all do.
    if (findings.front().file_name != findings.back().file_name) return std::nullopt;
    order.push_back(source);
  }
  auto name = [&](std::size_t source) -> const std::string& {
    return outcomes[source].findings.front().file_name;
  };
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return name(a) < name(b); });
  for (std::size_t i = 1; i < order.size(); ++i) {
    if (name(order[i - 1]) == name(order[i])) return std::nullopt;
  }
  return order;
}

// merge_sorted for sources of one file each, given in file-name order: each list is collapsed on
// its own and moved into its place, on several threads.
std::vector<models::ScanFinding> lay_end_to_end(std::vector<SourceScan>& outcomes,
                                                const std::vector<std::size_t>& order) {
  const std::size_t workers = std::min(util::usable_processors(), order.size());
  util::spread_work(order.size(), workers, [&](std::size_t, std::size_t i) {
    auto& findings = outcomes[order[i]].findings;
    findings.erase(std::unique(findings.begin(), findings.end(), same_span), findings.end());
  });
  std::vector<std::size_t> places(order.size());
  std::size_t total = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    places[i] = total;
    total += outcomes[order[i]].findings.size();
  }
  std::vector<models::ScanFinding> merged = room_for(total);
  merged.resize(total);
  util::spread_work(order.size(), workers, [&](std::size_t, std::size_t i) {
    auto& findings = outcomes[order[i]].findings;
    std::move(findings.begin(), findings.end(),
              merged.begin() + static_cast<std::ptrdiff_t>(places[i]));
  });
  return merged;
}

}  // namespace

tl::expected<models::ScanResult, error::AppError> scan_stored_with_archives(
    const models::StoredDraft& draft, bool scan_archives) {
  auto started = std::chrono::steady_clock::now();
  std::vector<SourceScan> outcomes = scan_sources(draft, scan_archives);
  models::ScanResult result;
  for (SourceScan& outcome : outcomes) {
    if (outcome.error) return tl::make_unexpected(std::move(*outcome.error));
    result.scanned_files = saturating_add(result.scanned_files, outcome.scanned);
    result.skipped_files = saturating_add(result.skipped_files, outcome.skipped);
    result.scanned_bytes = saturating_add(result.scanned_bytes, outcome.bytes);
    std::move(outcome.limitations.begin(), outcome.limitations.end(),
              std::back_inserter(result.limitations));
  }
  auto order = one_file_each(outcomes);
  result.findings = order ? lay_end_to_end(outcomes, *order) : merge_sorted(outcomes);
  outcomes.clear();
  auto elapsed = std::chrono::steady_clock::now() - started;
  result.duration_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  return result;
}

}  // namespace scanner

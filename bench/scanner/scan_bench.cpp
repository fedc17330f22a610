// Scans generated texts with scanner::scan_content and prints, for each, the throughput in MB/s
// (10^6 bytes per second, one thread), the number of findings and the peak resident memory of a
// process that holds the text and scans it, as a multiple of the text's size. Sizes double
// from 12.5 MiB to 100 MiB so that a super-linear cost shows as a falling rate; a 10 MiB text
// without any line break checks that long lines cost no more than short ones. Then texts of
// 10 MiB aimed at each rule (its anchor repeated with a tail that makes the match fail late)
// are timed against the normal corpus of the same size: each must stay within 4 times its time
// per byte.
//
// Then the whole scan command path: a draft of 12 text files on disk is read, scanned, sorted
// and written as the command's JSON answer, from 12.5 MiB to 100 MiB, against 500 MB/s wall
// when several processors are available and 200 MB/s on one (run it under `taskset -c 0` for
// that figure); and the JSON answer alone for 400,000 findings against 300 MB/s of output.
// A figure that misses its target is marked.
//
//   scanner_bench [--quick] [--command-path]
//     --quick: a tenth of the sizes, for a smoke run
//     --command-path: only the command path, for profiling
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/scan.h"
#include "models/draft.h"
#include "models/json_text.h"
#include "scanner/content_scan.h"
#include "scanner/draft_scan.h"
#include "scanner/testing/corpus.h"
#include "util/spread_work.h"

namespace {

// Resident and peak resident memory of this process in bytes, from /proc/self/status.
std::size_t status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::stoul(line.substr(std::strlen(field))) * 1024;
  }
  return 0;
}

// Bytes the findings themselves occupy: the records and the heap blocks of their texts.
std::size_t findings_bytes(const std::vector<models::ScanFinding>& findings) {
  auto heap = [](const std::string& text) {
    return text.capacity() > 15 ? text.capacity() + 1 : std::size_t{0};
  };
  std::size_t bytes = findings.capacity() * sizeof(models::ScanFinding);
  for (const auto& f : findings) {
    bytes +=
        heap(f.id) + heap(f.rule_id) + heap(f.file_name) + heap(f.redacted_match) + heap(f.message);
  }
  return bytes;
}

// Lets the peak figure start again from the current resident size.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// CPU time of this thread: on a busy machine it shows the single-core rate that wall time hides.
double thread_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct Case {
  std::string name;
  scanner::testing::CorpusOptions options;
};

void run(const Case& c) {
  std::string text = scanner::testing::make_corpus(c.options);
  reset_peak();
  std::size_t resident_before = status_kib("VmRSS:");
  auto started = std::chrono::steady_clock::now();
  double cpu_started = thread_seconds();
  auto findings = scanner::scan_content("bench-draft", "bench.txt", text, true);
  double cpu_seconds = thread_seconds() - cpu_started;
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::size_t peak = status_kib("VmHWM:");
  if (!findings) {
    fmt::print("{:<28} scan failed: {}\n", c.name, findings.error().to_string());
    return;
  }
  fmt::print(
      "{:<24} {:>7.1f} MiB {:>7.1f} MB/s wall {:>7.1f} MB/s cpu {:>8} findings   "
      "peak resident {:.2f}x the text (+{:.1f} MiB while scanning, {:.1f} MiB of it the "
      "findings)\n",
      c.name, text.size() / 1048576.0, text.size() / seconds / 1e6, text.size() / cpu_seconds / 1e6,
      findings->size(), static_cast<double>(peak) / text.size(),
      (static_cast<double>(peak) - static_cast<double>(resident_before)) / 1048576.0,
      findings_bytes(*findings) / 1048576.0);
}

// Thread CPU seconds to scan `text`, or a negative figure when the scan failed.
double scan_seconds(const std::string& text, std::size_t* findings) {
  double started = thread_seconds();
  auto result = scanner::scan_content("bench-draft", "bench.txt", text, true);
  double seconds = thread_seconds() - started;
  if (!result) return -1;
  *findings = result->size();
  return seconds;
}

constexpr double kAdversarialTarget = 4.0;

void run_adversarial(std::size_t bytes) {
  std::size_t findings = 0;
  // Compiles the patterns first, so that no figure below includes it.
  scan_seconds(scanner::testing::make_corpus({.bytes = 64 * 1024}), &findings);
  std::string normal = scanner::testing::make_corpus({.bytes = bytes, .seed = 10});
  double normal_per_byte = scan_seconds(normal, &findings) / static_cast<double>(normal.size());
  fmt::print("{:<28} {:>7.1f} MiB {:>7.1f} MB/s cpu {:>8} findings (the reference below)\n",
             "normal corpus", normal.size() / 1048576.0, 1e-6 / normal_per_byte, findings);
  for (const auto& shape : scanner::testing::adversarial_shapes()) {
    std::string text = scanner::testing::make_adversarial(shape, bytes);
    double seconds = scan_seconds(text, &findings);
    if (seconds < 0) {
      fmt::print("{:<28} scan failed\n", shape.name);
      continue;
    }
    double ratio = seconds / static_cast<double>(text.size()) / normal_per_byte;
    fmt::print(
        "{:<28} {:>7.1f} MiB {:>7.1f} MB/s cpu {:>8} findings {:>5.2f}x the normal time "
        "per byte (target <= {:.0f}x){}\n",
        shape.name, text.size() / 1048576.0, text.size() / seconds / 1e6, findings, ratio,
        kAdversarialTarget, ratio > kAdversarialTarget ? "  MISSES" : "");
  }
}

double wall_seconds_since(std::chrono::steady_clock::time_point started) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

double process_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string verdict(double figure, double target) { return figure < target ? "  MISSES" : ""; }

// A draft of `files` text files of together `bytes` bytes, written under `folder`.
models::StoredDraft write_draft(const std::filesystem::path& folder, std::size_t bytes,
                                std::size_t files) {
  models::StoredDraft draft;
  draft.draft.id = "bench-draft";
  for (std::size_t i = 0; i < files; ++i) {
    std::string name = fmt::format("service-{:02}.log", i);
    std::string text = scanner::testing::make_corpus({.bytes = bytes / files, .seed = 100 + i});
    std::ofstream(folder / name, std::ios::binary).write(text.data(), text.size());
    models::DraftEntry entry;
    entry.name = name;
    entry.relative_path = name;
    entry.size = text.size();
    entry.is_text = true;
    draft.draft.entries.push_back(entry);
    draft.sources.push_back({models::DraftSource::File{folder / name, name}});
  }
  return draft;
}

std::uint64_t draft_bytes(const models::StoredDraft& draft) {
  std::uint64_t bytes = 0;
  for (const auto& entry : draft.draft.entries) bytes += entry.size;
  return bytes;
}

void run_command_path(std::size_t scale) {
  std::size_t processors = util::usable_processors();
  double target = processors > 1 ? 500 : 200;
  char folder_template[] = "/tmp/scanner-bench-XXXXXX";
  if (mkdtemp(folder_template) == nullptr) return;
  std::filesystem::path folder(folder_template);
  double first_per_byte = 0;
  // A small draft first, as any scan after the first in the program: the patterns compiled,
  // the scan threads' memory arenas made. No figure below includes it.
  {
    std::filesystem::path warm = folder / "warm-up";
    std::filesystem::create_directory(warm);
    auto result = scanner::scan_stored_with_archives(write_draft(warm, 12 << 16, 12), false);
    if (result) (void)commands::scan_result_json(*result);
  }
  for (std::size_t mib : {25, 50, 100, 200}) {
    std::filesystem::path sized = folder / std::to_string(mib);
    std::filesystem::create_directory(sized);
    models::StoredDraft draft = write_draft(sized, mib * (1 << 19) / scale, 12);
    std::uint64_t bytes = draft_bytes(draft);
    auto started = std::chrono::steady_clock::now();
    double cpu_started = process_seconds();
    auto result = scanner::scan_stored_with_archives(draft, false);
    if (!result) {
      fmt::print("command path: scan failed: {}\n", result.error().to_string());
      break;
    }
    double scanned = wall_seconds_since(started);
    std::string answer = commands::scan_result_json(*result);
    double seconds = wall_seconds_since(started);
    double cpu_seconds = process_seconds() - cpu_started;
    double per_byte = seconds / static_cast<double>(bytes);
    if (first_per_byte == 0) first_per_byte = per_byte;
    double rate = bytes / seconds / 1e6;
    fmt::print(
        "command path {:>5.1f} MiB, 12 files {:>7.1f} MB/s wall (target >= {:.0f} MB/s on {} "
        "processor{}){}  {:>7.1f} MB per cpu second, {:>7} findings, scan {:.2f} s, answer "
        "{:.1f} MB in {:.3f} s, {:.2f}x the first size's time per byte\n",
        bytes / 1048576.0, rate, target, processors, processors > 1 ? "s" : "",
        verdict(rate, target), bytes / cpu_seconds / 1e6, result->findings.size(), scanned,
        answer.size() / 1e6, seconds - scanned, per_byte / first_per_byte);
  }
  std::filesystem::remove_all(folder);
}

void run_answer(std::size_t count) {
  models::ScanResult result;
  result.scanned_files = 12;
  result.scanned_bytes = 104'857'600;
  result.limitations = {"Content not inspected: photo.png"};
  for (std::size_t i = 0; i < count; ++i) {
    models::ScanFinding f;
    f.id = scanner::finding_id("bench-draft", "service-03.log", "HIGH_ENTROPY", i, i + 40);
    f.rule_id = "HIGH_ENTROPY";
    f.file_name = fmt::format("logs/service-{:02}.log", i % 12);
    f.line = i * 3 + 1;
    f.column = i % 120 + 1;
    f.redacted_match = scanner::mask_match("aB3dE5gH7jK9mN1pQ2sTuV4wX6yZ8a0bC1dE");
    f.message = scanner::finding_message("HIGH_ENTROPY");
    f.can_redact = true;
    result.findings.push_back(std::move(f));
  }
  // The first answer of a process also pays for the system finding fresh large pages; later
  // ones, like every scan after the first in the program, reuse them.
  for (const char* which : {"first", "repeated"}) {
    auto started = std::chrono::steady_clock::now();
    double cpu_started = process_seconds();
    std::string answer = commands::scan_result_json(result);
    double seconds = wall_seconds_since(started);
    double cpu_seconds = process_seconds() - cpu_started;
    double rate = answer.size() / seconds / 1e6;
    fmt::print(
        "JSON answer, {} findings, {:<8} {:>7.1f} MB/s of output wall (target >= 300 MB/s){}  "
        "{:.1f} MB per cpu second (all threads), {:.1f} MB in {:.3f} s\n",
        count, which, rate, verdict(rate, 300), answer.size() / cpu_seconds / 1e6,
        answer.size() / 1e6, seconds);
  }
  auto started = std::chrono::steady_clock::now();
  std::size_t generic = models::dump_compact(models::Json(result)).size();
  fmt::print("JSON answer through a document tree, for comparison: {:.1f} MB/s\n",
             generic / wall_seconds_since(started) / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  bool command_path_only = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      quick = true;
    } else if (std::strcmp(argv[i], "--command-path") == 0) {
      command_path_only = true;
    } else {
      std::fprintf(stderr, "usage: scanner_bench [--quick] [--command-path]\n");
      return 2;
    }
  }
  std::size_t scale = quick ? 10 : 1;
  if (command_path_only) {
    run_command_path(scale);
    return 0;
  }
  std::vector<Case> cases;
  for (std::size_t mib : {25, 50, 100, 200}) {
    cases.push_back({fmt::format("mixed {:.1f} MiB", mib / 2.0 / scale),
                     {.bytes = mib * (1 << 19) / scale, .seed = mib}});
  }
  cases.push_back({fmt::format("single line {:.0f} MiB", 10.0 / scale),
                   {.bytes = (10 << 20) / scale, .seed = 7, .single_line = true}});
  cases.push_back({fmt::format("near misses {:.0f} MiB", 10.0 / scale),
                   {.bytes = (10 << 20) / scale, .seed = 9, .tricky = true}});
  // Each case in a child process of its own, so that the peak resident figure holds only that
  // case's text, the program and what scanning it takes.
  for (const Case& c : cases) {
    pid_t child = fork();
    if (child == 0) {
      run(c);
      std::fflush(stdout);
      _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || status != 0) return 1;
  }
  run_adversarial((10 << 20) / scale);
  run_command_path(scale);
  run_answer(400'000 / scale);
  return 0;
}

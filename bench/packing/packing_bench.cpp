// Makes a draft of a folder of incompressible files (create_from_paths), packs it (prepare_file)
// and packs the same folder with `zip -r -6`, then prints each step's wall time, the ratio of
// packing to zip and the process's peak resident memory against the draft's size.
//
// Targets: at most 1.2 times the wall time of zip, and a peak under 2 times the draft's size.
// The content is 249 MiB rather than 250: deflate cannot shrink random bytes, so a full 250 MiB
// draft gives an archive slightly over the 250 MiB upload limit, which prepare_file refuses.
//
// Usage: packing_bench [scratch folder] [runs]   (default: the system's temporary folder, 3)
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "files/draft_store.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kContentBytes = 262'144'000 - 1'048'576;
constexpr int kFiles = 50;

// splitmix64: fast, and its output does not compress.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
};

void generate(const fs::path& folder) {
  fs::create_directories(folder / "nested");
  Random random{42};
  std::vector<std::uint64_t> buffer(1 << 17);  // 1 MiB
  const std::uint64_t per_file = kContentBytes / kFiles;
  for (int i = 0; i < kFiles; ++i) {
    const fs::path path = folder / (i % 2 ? "nested" : ".") / fmt::format("blob-{:02}.bin", i);
    std::ofstream out(path, std::ios::binary);
    std::uint64_t left = per_file + (i == kFiles - 1 ? kContentBytes % kFiles : 0);
    while (left > 0) {
      for (auto& word : buffer) word = random.next();
      const std::uint64_t n = std::min<std::uint64_t>(left, buffer.size() * 8);
      out.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(n));
      left -= n;
    }
  }
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs `zip -r -6 -q <archive> <name>` in `folder`'s parent; returns its wall time or -1.
double run_zip(const fs::path& folder, const fs::path& archive) {
  fs::remove(archive);
  const auto start = Clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(folder.parent_path().c_str()) != 0) ::_exit(127);
    const std::string name = folder.filename().string();
    const std::string target = archive.string();
    ::execlp("zip", "zip", "-r", "-6", "-q", target.c_str(), name.c_str(),
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return -1;
  }
  return seconds_since(start);
}

std::uint64_t peak_resident_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  std::string pattern = (base / "parvela-packing-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "cannot make a scratch folder in %s\n", base.c_str());
    return 1;
  }
  const fs::path scratch = pattern;
  const fs::path folder = scratch / "content";
  generate(folder);

  auto store = files::DraftStore::open(scratch / "drafts");
  if (!store) {
    std::fprintf(stderr, "%s\n", store.error().to_string().c_str());
    return 1;
  }
  double creating = 1e9;
  double ours = 1e9;
  double theirs = 1e9;
  std::uint64_t archive_bytes = 0;
  std::uint64_t draft_bytes = 0;
  // Alternate the two so that neither always meets a warmer page cache.
  for (int run = 0; run < runs; ++run) {
    const auto creation_start = Clock::now();
    auto draft = store->create_from_paths({folder});
    if (!draft) {
      std::fprintf(stderr, "%s\n", draft.error().to_string().c_str());
      return 1;
    }
    creating = std::min(creating, seconds_since(creation_start));
    auto stored = store->get(draft->id).value();
    const auto packing_start = Clock::now();
    auto prepared = store->prepare_file(stored);
    if (!prepared) {
      std::fprintf(stderr, "%s\n", prepared.error().to_string().c_str());
      return 1;
    }
    ours = std::min(ours, seconds_since(packing_start));
    draft_bytes = draft->total_bytes;
    archive_bytes = prepared->size;
    fs::remove_all(prepared->path.parent_path());

    const double zip_time = run_zip(folder, scratch / "reference.zip");
    if (zip_time < 0) {
      std::fprintf(stderr, "zip -r -6 failed (is zip installed?)\n");
      return 1;
    }
    theirs = std::min(theirs, zip_time);
  }
  const std::uint64_t peak = peak_resident_bytes();
  fs::remove_all(scratch);

  const double mib = 1024.0 * 1024.0;
  std::printf("content: %d files, %.1f MiB; archive %.1f MiB; best of %d runs\n", kFiles,
              draft_bytes / mib, archive_bytes / mib, runs);
  std::printf("create_from_paths: %.2f s (not part of the ratio)\n", creating);
  std::printf("prepare_file: %.2f s (%.0f MiB/s)\n", ours, draft_bytes / mib / ours);
  std::printf("zip -r -6:    %.2f s (%.0f MiB/s)\n", theirs, draft_bytes / mib / theirs);
  std::printf("time ratio: %.2f (target <= 1.20) %s\n", ours / theirs,
              ours / theirs <= 1.2 ? "ok" : "MISSED");
  std::printf("peak memory: %.1f MiB = %.3f x the draft (target < 2) %s\n", peak / mib,
              static_cast<double>(peak) / static_cast<double>(draft_bytes),
              peak < 2 * draft_bytes ? "ok" : "MISSED");
  return 0;
}

// Measures the Tolvane Drop upload against `curl -T` on the same fake object storage, the
// memory the upload adds to the process, and how long a cancellation takes to end it.
//
// The fakes run in a child process (this program with --serve), so the figures of the client
// process hold nothing of the server. Usage: upload_bench [size in MiB, default 250]

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "secrets/memory_credential_store.h"
#include "support/test_pki.h"
#include "upload/tolvane.h"
#include "upload_fakes/tolvane_fake.h"

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// An upload may take up to one and a half times as long as curl needs for the same file, so 3.0 s
// against 2.0 s still meets the target.
constexpr double kMaxTimeRatio = 1.5;
// In KiB, the unit of /proc/self/status: 8192, far below the default 250 MiB file, so holding the
// whole file in memory would miss it.
constexpr long kMaxGrowthKib = 8 * 1024;
constexpr double kMaxCancelMs = 100;

// Runs the fakes until standard input closes; first prints the CA file and both hosts.
int serve() {
  // A client that hangs up mid-transfer, as the cancellation rounds do, would otherwise let a
  // write to the closed socket kill the server.
  signal(SIGPIPE, SIG_IGN);
  upload_fakes::FakeTolvane fake;
  // The order of these three lines is the order in which main() reads them. The flush matters:
  // standard output is a pipe here, and the parent blocks until the lines arrive.
  std::cout << test_support::TestPki::get().ca_certificate().string() << "\n"
            << fake.api_host() << "\n"
            << fake.storage_host() << std::endl;
  char byte;
  // Blocks until the parent closes its end of the pipe or exits, so the server also ends when the
  // benchmark stops early.
  while (::read(STDIN_FILENO, &byte, 1) > 0) {
  }
  return 0;
}

// The parent's side of the server: closing to_child asks it to stop, and from_child carries the
// lines it prints at its start.
struct Child {
  pid_t pid = -1;
  int to_child = -1;
  FILE* from_child = nullptr;
};

Child start_server(const char* self) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) std::exit(2);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    // The child must drop its own copy of the write end, or its read of standard input would never
    // see end of file.
    close(in[1]);
    close(out[0]);
    execl(self, self, "--serve", nullptr);
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  return {pid, in[1], fdopen(out[0], "r")};
}

// Returns the line without its newline; at end of file it returns what was read so far, possibly
// nothing.
std::string read_line(FILE* in) {
  std::string line;
  for (int c; (c = fgetc(in)) != EOF && c != '\n';) line += static_cast<char>(c);
  return line;
}

// The field name includes its colon. For "VmRSS:     5120 kB" the rest of the line is parsed from
// after the colon, stol skips the blanks and stops at the unit, giving 5120. A field that is not
// found gives -1.
long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return -1;
}

// Writing 5 makes Linux set VmHWM back to the current resident size, so the next reading covers
// only what follows. The temporary stream is flushed at the end of the statement.
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Process id and size in the name keep the two files of a run, and concurrent runs, apart.
std::string make_file(std::uint64_t size) {
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/parvela-bench-" +
                     std::to_string(getpid()) + "-" + std::to_string(size) + ".bin";
  std::ofstream out(path, std::ios::binary);
  std::vector<char> block(1 << 20);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 % 251);
  for (std::uint64_t left = size; left > 0;) {
    // The last block may be short: a tenth of 64 MiB is 6710886 bytes, written as six full blocks
    // and one of 419430.
    auto n = std::min<std::uint64_t>(left, block.size());
    out.write(block.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
  return path;
}

upload::UploadInput input(const std::string& path, std::uint64_t size) {
  upload::UploadInput in;
  in.job_id = "bench";
  in.path = path;
  in.file_name = "bench.bin";
  in.content_type = "application/octet-stream";
  in.title = "bench";
  in.size = size;
  in.lifetime_seconds = 3600;
  return in;
}

// Times one whole blocking upload. A failure ends the benchmark with status 2, so a failed run
// never counts as a fast one.
double time_client(const upload::tolvane::TolvaneClient& client, const std::string& path,
                   std::uint64_t size) {
  std::atomic<std::uint64_t> records = 0;
  upload::ProgressSink sink([&](models::UploadProgress) { ++records; });
  auto start = Clock::now();
  auto outcome = client.upload(input(path, size), sink, {});
  double took = Seconds(Clock::now() - start).count();
  if (!outcome) {
    std::cerr << "upload failed: " << outcome.error().debug_string() << "\n";
    std::exit(2);
  }
  return took;
}

// Curl makes only the storage PUT, while the client's time also holds its create and complete
// calls.
double time_curl(const std::string& ca, const std::string& storage_host, const std::string& path,
                 std::uint64_t size) {
  const std::string id = "benchcurl0000000";
  const std::string url = "https://" + storage_host + "/tolvane-drop-production/uploads/" + id;
  const std::string size_text = std::to_string(size);
  // The empty "Expect:" stops curl from sending that header and waiting for a 100 Continue before
  // the body.
  std::vector<std::string> args = {"curl",
                                   "--silent",
                                   "--show-error",
                                   "--fail",
                                   "--cacert",
                                   ca,
                                   "-T",
                                   path,
                                   "-o",
                                   "/dev/null",
                                   "-H",
                                   "Expect:",
                                   "-H",
                                   "Content-Type: application/octet-stream",
                                   "-H",
                                   "If-None-Match: *",
                                   "-H",
                                   "X-Amz-Meta-Upload-Id: " + id,
                                   "-H",
                                   "X-Amz-Meta-Expected-Size: " + size_text,
                                   url};
  // These pointers lead into args, which stays alive and unchanged until exec. The list is built
  // before the fork, so the child has only to exec.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // Started before the fork, so curl's process start-up counts in its time.
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    execvp("curl", argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  double took = Seconds(Clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::cerr << "curl failed with status " << WEXITSTATUS(status) << "\n";
    std::exit(2);
  }
  return took;
}

// Milliseconds from cancel() to the upload's return, once the transfer is well under way.
double cancel_to_error_ms(const upload::tolvane::TolvaneClient& client, const std::string& path,
                          std::uint64_t size) {
  runtime::CancellationToken token;
  std::atomic<bool> streaming = false;
  // Arms the cancellation once more than 16777216 bytes are reported, past connection set-up and
  // the first buffers.
  upload::ProgressSink sink([&](models::UploadProgress p) {
    if (p.bytes_sent > (16u << 20)) streaming = true;
  });
  Clock::time_point cancelled_at;
  // upload() blocks this thread, so the cancellation has to come from another.
  std::thread canceller([&] {
    while (!streaming) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    cancelled_at = Clock::now();
    token.cancel();
  });
  auto outcome = client.upload(input(path, size), sink, token);
  // Taken before the join, so that waiting for the thread does not count.
  auto ended = Clock::now();
  canceller.join();
  // An upload that completes in spite of the cancellation is a failure here too.
  if (outcome || outcome.error().code().text() != "UPLOAD_CANCELLED") {
    std::cerr << "cancellation did not end the upload as cancelled\n";
    std::exit(2);
  }
  // Reading cancelled_at needs the join above, which orders it after the other thread's write.
  return std::chrono::duration<double, std::milli>(ended - cancelled_at).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--serve") return serve();
  const std::uint64_t mib = argc > 1 ? std::stoull(argv[1]) : 250;
  const std::uint64_t size = mib << 20;

  Child child = start_server(argv[0]);
  const std::string ca = read_line(child.from_child);
  const std::string api_host = read_line(child.from_child);
  const std::string storage_host = read_line(child.from_child);
  // Set before the client is created and before curl runs, so the fakes' test CA is in place when
  // TLS is first set up.
  setenv("SSL_CERT_FILE", ca.c_str(), 1);

  auto store = std::make_shared<secrets::MemoryCredentialStore>();
  auto client = upload::tolvane::TolvaneClient::create(
      store, {api_host, upload_fakes::FakeTolvane::kShareHost, storage_host});
  if (!client) return 2;

  const std::string small = make_file(size / 10);
  const std::string large = make_file(size);
  // Idle: the client is built but has sent nothing (TLS, curl and the allocator still cold).
  const long idle_kib = status_kib("VmRSS:");
  reset_peak_rss();
  time_client(*client, small, size / 10);
  // Peak minus idle: 9000 KiB idle and a peak of 14000 give 5000. Both file sizes use the same
  // idle figure, so growth that follows the file size shows up between them.
  const long growth_small_kib = status_kib("VmHWM:") - idle_kib;
  // Without this second reset the small upload's peak could stand in for the large one's.
  reset_peak_rss();
  double ours = time_client(*client, large, size);
  const long growth_large_kib = status_kib("VmHWM:") - idle_kib;

  double curl = time_curl(ca, storage_host, large, size);
  // Four more rounds join the pair above. Alternating the two spreads passing load on the machine
  // over both, and the minimum drops the disturbed runs.
  for (int round = 0; round < 4; ++round) {  // best of five, interleaved
    ours = std::min(ours, time_client(*client, large, size));
    curl = std::min(curl, time_curl(ca, storage_host, large, size));
  }

  double worst_cancel_ms = 0;
  for (int round = 0; round < 5; ++round) {
    // The worst round is kept, not the best, since the target is a bound on every cancellation.
    worst_cancel_ms = std::max(worst_cancel_ms, cancel_to_error_ms(*client, large, size));
  }

  std::remove(small.c_str());
  std::remove(large.c_str());
  // Must come before the wait: the server exits only when its standard input closes.
  close(child.to_child);
  waitpid(child.pid, nullptr, 0);

  const double ratio = ours / curl;
  // The small file's growth is printed but not judged.
  const bool ok =
      ratio <= kMaxTimeRatio && growth_large_kib < kMaxGrowthKib && worst_cancel_ms < kMaxCancelMs;
  std::printf("file                      %llu MiB over loopback TLS\n",
              static_cast<unsigned long long>(mib));
  std::printf("parvela upload (best of 5) %.3f s  (%.0f MiB/s, create + PUT + complete)\n", ours,
              mib / ours);
  std::printf("curl -T (best of 5)        %.3f s  (%.0f MiB/s)\n", curl, mib / curl);
  std::printf("time ratio                 %.2f  (target <= %.1f)\n", ratio, kMaxTimeRatio);
  std::printf("idle RSS                   %ld KiB\n", idle_kib);
  std::printf("peak growth, %4llu MiB file %ld KiB\n", static_cast<unsigned long long>(mib / 10),
              growth_small_kib);
  std::printf("peak growth, %4llu MiB file %ld KiB  (target < %ld KiB)\n",
              static_cast<unsigned long long>(mib), growth_large_kib, kMaxGrowthKib);
  std::printf("cancel to error (worst/5)  %.1f ms  (target < %.0f ms)\n", worst_cancel_ms,
              kMaxCancelMs);
  std::printf("%s\n", ok ? "all targets met" : "TARGET MISSED");
  // Status 1 means a missed target; 2, used above, means that no valid measurement was made.
  return ok ? 0 : 1;
}

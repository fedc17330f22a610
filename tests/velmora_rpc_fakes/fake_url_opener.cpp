/*
 * Puts a small shell script ahead of the real xdg-open and reads back what it recorded. The script
 * runs in another process, so the record file is the only link between the two, and waiting means
 * polling that file. Members are built in declaration order: folder, script, then PATH;
 * destruction runs the other way, so PATH is restored before the folder goes.
 */
#include "velmora_rpc_fakes/fake_url_opener.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace velmora_fakes {
namespace {

std::string PathWithFirst(const std::string& folder) {
  const char* old = std::getenv("PATH");
  return old != nullptr ? folder + ":" + old : folder;
}

std::string WriteOpener(const std::string& folder) {
  const std::string record = folder + "/urls";
  const std::string script = folder + "/xdg-open";
  {
    std::ofstream out(script);
    // One short printf is one write: a reader never sees half a line.
    out << "#!/bin/sh\n"
        << "printf '%s\\n' \"$1\" >> '" << record << "'\n";
    if (!out) {
      throw std::runtime_error("cannot write the fake xdg-open");
    }
  }
  // The stream is closed by now, which flushes the script; Linux also refuses to execute a file
  // still open for writing.
  chmod(script.c_str(), 0700);
  return record;
}

}  // namespace

FakeUrlOpener::FakeUrlOpener()
    : record_(WriteOpener(folder_.Path())), path_("PATH", PathWithFirst(folder_.Path()).c_str()) {}

FakeUrlOpener::~FakeUrlOpener() = default;

std::vector<std::string> FakeUrlOpener::Urls() const {
  std::vector<std::string> urls;
  // Before the first URL the file does not exist; the open fails, getline stops at once and the
  // list is empty.
  std::ifstream in(record_);
  std::string line;
  while (std::getline(in, line)) {
    urls.push_back(line);
  }
  return urls;
}

bool FakeUrlOpener::WaitForUrls(size_t count, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Urls().size() < count) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace velmora_fakes

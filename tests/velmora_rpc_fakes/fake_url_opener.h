// A fake "xdg-open" first on PATH that records each URL it is asked to open, one per line.
// PATH is restored when the object goes.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "velmora_rpc_fakes/temp_folder.h"

namespace velmora_fakes {

class FakeUrlOpener {
 public:
  FakeUrlOpener();
  ~FakeUrlOpener();
  FakeUrlOpener(const FakeUrlOpener&) = delete;
  FakeUrlOpener& operator=(const FakeUrlOpener&) = delete;

  std::vector<std::string> Urls() const;
  // Waits until at least `count` URLs were recorded; false when `timeout` passed first.
  bool WaitForUrls(size_t count, std::chrono::milliseconds timeout) const;

 private:
  TempFolder folder_;
  std::string record_;
  ScopedEnvironment path_;
};

}  // namespace velmora_fakes

// Plays the user's browser during a sign-in: the desktop's default handler (a fake "xdg-open"
// first on PATH, for this process and the processes it starts) notes each page the library
// opens, and once told an answer ("code=..." or "error=access_denied") follows every page opened
// from then on straight to its loopback redirect, with the page's state and that answer. A page
// opened before any answer stays unanswered, as a sign-in the user abandons; approve() answers it
// later, as a click in that tab would. XDG_RUNTIME_DIR points at an empty folder, so no desktop
// app is found and the library takes the browser road.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "velmora_rpc_fakes/fake_url_opener.h"
#include "velmora_rpc_fakes/temp_folder.h"

namespace discord_fake {

class FakeBrowser {
 public:
  FakeBrowser();
  ~FakeBrowser();
  FakeBrowser(const FakeBrowser&) = delete;
  FakeBrowser& operator=(const FakeBrowser&) = delete;

  // Pages opened from now on are followed with `query`.
  void answer(const std::string& query);
  // The pages opened so far, in order.
  std::vector<std::string> pages() const { return opener_.Urls(); }
  // Waits (bounded) until `count` pages have been opened; the pages then.
  std::vector<std::string> wait_for_pages(std::size_t count) const;
  // Follows `page` to its loopback redirect with `query` and the page's state; the receiver's
  // raw reply, empty when nothing answered.
  static std::string approve(const std::string& page, const std::string& query);

 private:
  void follow_pages();

  velmora_fakes::TempFolder no_desktop_app_;
  velmora_fakes::ScopedEnvironment runtime_folder_;
  velmora_fakes::FakeUrlOpener opener_;

  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;              // guarded by mutex_
  std::optional<std::string> answer_;  // guarded by mutex_
  std::size_t seen_ = 0;               // guarded by mutex_: pages already followed or left
  std::thread follower_;
};

}  // namespace discord_fake

/*
 * Stands in for a browser by polling the list of opened pages from a background thread and
 * requesting each new page's loopback redirect with the stored answer. The mutex guards the
 * answer, the count of handled pages and the stop flag shared with that thread.
 */
#include "discord_fake/fake_browser.h"

#include <chrono>

#include "discord_fake/discord_fake.h"
#include "velmora_rpc_fakes/loopback_browser.h"

namespace discord_fake {

FakeBrowser::FakeBrowser()
    : runtime_folder_("XDG_RUNTIME_DIR", no_desktop_app_.Path().c_str()),
      follower_([this] { follow_pages(); }) {}

FakeBrowser::~FakeBrowser() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_.notify_all();
  follower_.join();
}

void FakeBrowser::answer(const std::string& query) {
  std::lock_guard lock(mutex_);
  // Skips pages opened before this call: with two already open, seen_ becomes 2 and following
  // starts at the third.
  seen_ = opener_.Urls().size();
  answer_ = query;
}

std::vector<std::string> FakeBrowser::wait_for_pages(std::size_t count) const {
  (void)opener_.WaitForUrls(count, kPatience);
  return opener_.Urls();
}

std::string FakeBrowser::approve(const std::string& page, const std::string& query) {
  const int port = velmora_fakes::LoopbackPort(velmora_fakes::QueryValue(page, "redirect_uri"));
  if (port <= 0) return {};
  return velmora_fakes::LoopbackGet(
      port, "/callback?" + query + "&state=" + velmora_fakes::QueryValue(page, "state"));
}

void FakeBrowser::follow_pages() {
  std::unique_lock lock(mutex_);
  while (!stop_.wait_for(lock, std::chrono::milliseconds(5), [this] { return stopping_; })) {
    const auto pages = opener_.Urls();
    std::vector<std::string> to_follow;
    if (answer_ && seen_ < pages.size()) to_follow.assign(pages.begin() + seen_, pages.end());
    seen_ = pages.size();
    if (to_follow.empty()) continue;
    const std::string query = *answer_;
    // Requests run unlocked so that answer() can proceed meanwhile, which is why the query was
    // copied first.
    lock.unlock();
    for (const auto& page : to_follow) (void)approve(page, query);
    lock.lock();
  }
}

}  // namespace discord_fake

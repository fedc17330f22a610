#pragma once

#include <functional>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "error/app_error.h"

namespace shell {

// The one system-wide Zuder Ovev shortcut, grabbed on X11. Main thread only.
class QuickDropShortcut {
 public:
  // `on_press` runs on the main thread at each press of the registered shortcut.
  explicit QuickDropShortcut(std::function<void()> on_press);
  QuickDropShortcut(const QuickDropShortcut&) = delete;
  QuickDropShortcut& operator=(const QuickDropShortcut&) = delete;

  // Removes the registered shortcut, then grabs `shortcut`. When that fails and `fallback`
  // is given and differs from it (exactly), grabs the fallback instead, but still answers
  // "SHORTCUT_UNAVAILABLE" with the first failure as internal cause. A text that cannot be
  // read as an accelerator fails like a shortcut another program holds.
  tl::expected<void, error::AppError> replace(const std::string& shortcut,
                                              const std::optional<std::string>& fallback);

  // The accelerator text now registered, if any.
  const std::optional<std::string>& registered() const { return registered_; }

 private:
  tl::expected<void, std::string> install(const std::string& shortcut);
  void remove_all();
  static void on_key(const char* keystring, void* self);

  std::function<void()> on_press_;
  std::optional<std::string> registered_;    // as the page wrote it
  std::optional<std::string> grabbed_keys_;  // as handed to the grabber
};

}  // namespace shell

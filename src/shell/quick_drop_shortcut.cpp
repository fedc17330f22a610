/*
 * Keeps one global shortcut grabbed and calls a function when it is pressed. A replacement lets
 * the old keys go, translates the new text and binds it, and tries the fallback if that fails. The
 * grabbed form is stored beside the settings text because unbinding needs the same text as
 * binding.
 */
#include "shell/quick_drop_shortcut.h"

#include <keybinder.h>

#include "shell/accelerator.h"

namespace shell {
namespace {

error::AppError unavailable(std::string cause) {
  return error::AppError("SHORTCUT_UNAVAILABLE",
                         "This shortcut is unavailable. Choose another key combination.")
      .internal_cause(std::move(cause));
}

}  // namespace

QuickDropShortcut::QuickDropShortcut(std::function<void()> on_press)
    : on_press_(std::move(on_press)) {}

// The old keys go first, so choosing the same shortcut again does not meet its own grab.
tl::expected<void, error::AppError> QuickDropShortcut::replace(
    const std::string& shortcut, const std::optional<std::string>& fallback) {
  // The grabber cannot fail to let a key go, so "SHORTCUT_REGISTRATION_FAILED" has no cause
  // here.
  remove_all();
  auto installed = install(shortcut);
  if (installed) return {};
  // A fallback that works does not turn the call into a success: the error still tells why the
  // requested shortcut failed.
  if (fallback && *fallback != shortcut) (void)install(*fallback);
  return tl::make_unexpected(unavailable(installed.error()));
}

tl::expected<void, std::string> QuickDropShortcut::install(const std::string& shortcut) {
  auto keys = to_x11_accelerator(shortcut);
  if (!keys) return tl::make_unexpected("not an accelerator: " + shortcut);
  // The grabber keeps this pointer, so the object must stay at its address while the keys are
  // bound.
  if (!keybinder_bind(keys->c_str(), &QuickDropShortcut::on_key, this)) {
    return tl::make_unexpected("the key combination " + *keys + " is taken or cannot be grabbed");
  }
  // Recorded only after the bind worked, so remove_all never unbinds keys that were refused.
  registered_ = shortcut;
  grabbed_keys_ = std::move(keys);
  return {};
}

void QuickDropShortcut::remove_all() {
  if (grabbed_keys_) keybinder_unbind_all(grabbed_keys_->c_str());
  grabbed_keys_.reset();
  registered_.reset();
}

void QuickDropShortcut::on_key(const char*, void* self) {
  // The grabber reports presses only.
  try {
    static_cast<QuickDropShortcut*>(self)->on_press_();
  } catch (...) {
    // Nothing may unwind into the grabber.
  }
}

}  // namespace shell

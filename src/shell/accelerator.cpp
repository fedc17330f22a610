/*
 * Splits an accelerator text at each "+", turns the parts into modifier bits and one key, and
 * writes the modifiers back in a set order before the key's X keysym name. A part is looked up as
 * a modifier first and as a key second; one that is neither ends the translation with none. The
 * lookups compare lowercased text, and no state outlives a call.
 */
#include "shell/accelerator.h"

#include <array>
#include <cctype>
#include <utility>

namespace shell {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// One bit each, so a set of modifiers fits one unsigned and a repeat shows as a bit already set.
enum Modifier : unsigned { kControl = 1, kSuper = 2, kAlt = 4, kShift = 8 };

// Expects lowercased text. Several names share a bit, so "Ctrl+Control+A" is refused as a repeated
// modifier.
std::optional<Modifier> modifier(std::string_view lowered) {
  static constexpr std::array<std::pair<std::string_view, Modifier>, 11> kNames = {{
      {"commandorcontrol", kControl},
      {"cmdorctrl", kControl},
      {"control", kControl},
      {"ctrl", kControl},
      {"super", kSuper},
      {"command", kSuper},
      {"cmd", kSuper},
      {"meta", kSuper},
      {"alt", kAlt},
      {"option", kAlt},
      {"shift", kShift},
  }};
  for (auto [name, value] : kNames) {
    if (name == lowered) return value;
  }
  return std::nullopt;
}

// The X keysym name of a key name, or none.
std::optional<std::string> keysym(std::string_view name) {
  const std::string lowered = lower(name);
  if (lowered.size() == 1 && (std::isalnum(static_cast<unsigned char>(lowered[0])) != 0)) {
    return lowered;
  }
  // One or two characters follow the "f", so number cannot pass 99. No name in the table below
  // starts with "f", so returning none here loses no key.
  if (lowered.size() >= 2 && lowered.size() <= 3 && lowered[0] == 'f') {
    int number = 0;
    for (char c : lowered.substr(1)) {
      if (std::isdigit(static_cast<unsigned char>(c)) == 0) return std::nullopt;
      number = number * 10 + (c - '0');
    }
    // The leading zero is checked in the text because "f01" also gives number 1.
    if (lowered[1] == '0' || number < 1 || number > 24) return std::nullopt;
    std::string function_key = "F";
    function_key += std::to_string(number);
    return function_key;
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kNamed = {{
      {"space", "space"},    {"enter", "Return"},        {"return", "Return"},
      {"tab", "Tab"},        {"backspace", "BackSpace"}, {"delete", "Delete"},
      {"insert", "Insert"},  {"home", "Home"},           {"end", "End"},
      {"pageup", "Page_Up"}, {"pagedown", "Page_Down"},  {"arrowup", "Up"},
      {"arrowdown", "Down"}, {"arrowleft", "Left"},      {"arrowright", "Right"},
      {"up", "Up"},          {"down", "Down"},           {"left", "Left"},
      {"right", "Right"},    {"escape", "Escape"},
  }};
  for (auto [accel_name, sym] : kNamed) {
    if (accel_name == lowered) return std::string(sym);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> to_x11_accelerator(std::string_view accelerator) {
  unsigned modifiers = 0;
  std::optional<std::string> key;
  std::size_t start = 0;
  // "<=" gives a trailing "+" one more pass: for "Ctrl+" start becomes 5, the size, and the empty
  // part is refused. An empty text fails the same way.
  while (start <= accelerator.size()) {
    const std::size_t end = std::min(accelerator.find('+', start), accelerator.size());
    const std::string_view part = accelerator.substr(start, end - start);
    if (part.empty() || key) return std::nullopt;  // "A++", "+A", or anything after the key
    if (auto mod = modifier(lower(part))) {
      if ((modifiers & *mod) != 0) return std::nullopt;
      modifiers |= *mod;
    } else if (auto sym = keysym(part)) {
      key = std::move(sym);
    } else {
      return std::nullopt;
    }
    start = end + 1;
  }
  if (!key) return std::nullopt;
  std::string out;
  if (modifiers & kControl) out += "<Control>";
  if (modifiers & kSuper) out += "<Super>";
  if (modifiers & kAlt) out += "<Alt>";
  if (modifiers & kShift) out += "<Shift>";
  return out + *key;
}

}  // namespace shell

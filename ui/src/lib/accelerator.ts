import type { Locale } from "../desktop/models";
import { detectPlatform, type Platform } from "./platform";

/** The parts of a key event an accelerator is built from. */
export interface AcceleratorKeyEvent {
  code: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

const NAMED_KEYS = new Set([
  "ArrowDown",
  "ArrowLeft",
  "ArrowRight",
  "ArrowUp",
  "Backspace",
  "Delete",
  "End",
  "Enter",
  "Home",
  "PageDown",
  "PageUp",
  "Space",
]);

/**
 * The accelerator name of the physical key pressed (its code, not the character it types), or
 * null for keys a global shortcut does not use: punctuation, keypad, Escape, Tab, modifiers.
 */
export function acceleratorKeyFromCode(event: Pick<AcceleratorKeyEvent, "code">): string | null {
  const { code } = event;
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) return letter[1] ?? null;
  const digit = /^Digit([0-9])$/.exec(code);
  if (digit) return digit[1] ?? null;
  const fn = /^F([1-9]|1[0-9]|2[0-4])$/.exec(code);
  if (fn) return code;
  return NAMED_KEYS.has(code) ? code : null;
}

/** The accelerator text of a key press, such as "CommandOrControl+Shift+K", or null. */
export function acceleratorFromKeyEvent(
  event: AcceleratorKeyEvent,
  platform: Platform = detectPlatform(),
): string | null {
  const key = acceleratorKeyFromCode(event);
  if (key === null) return null;
  const mac = platform === "macos";
  const modifiers: string[] = [];
  if ((mac && event.metaKey) || (!mac && event.ctrlKey)) modifiers.push("CommandOrControl");
  else if (mac && event.ctrlKey) modifiers.push("Control");
  else if (!mac && event.metaKey) modifiers.push("Super");
  if (event.altKey) modifiers.push("Alt");
  if (event.shiftKey) modifiers.push("Shift");
  if (modifiers.length === 0) return null;
  return [...modifiers, key].join("+");
}

function displayToken(token: string, locale: Locale, platform: Platform): string {
  const mac = platform === "macos";
  switch (token) {
    case "CommandOrControl":
      return mac ? "⌘" : "Ctrl";
    case "Control":
      return mac ? "⌃" : "Ctrl";
    case "Super":
      // Linux desktops call this key Super; only Windows labels it with its own name.
      return mac ? "⌘" : platform === "windows" ? "Win" : "Super";
    case "Alt":
      return mac ? "⌥" : "Alt";
    case "Shift":
      return mac ? "⇧" : locale === "fr" ? "Maj" : "Shift";
    case "Space":
      return locale === "fr" ? "Espace" : "Space";
    default:
      return token;
  }
}

/** The display form of an accelerator: "⌘ ⇧ Espace" on macOS, "Ctrl + Maj + Espace" elsewhere. */
export function formatAccelerator(
  accelerator: string,
  locale: Locale,
  platform: Platform = detectPlatform(),
): string {
  const tokens = accelerator.split("+").map((token) => displayToken(token, locale, platform));
  return tokens.join(platform === "macos" ? " " : " + ");
}

import { describe, expect, it } from "vitest";
import { DEFAULT_SHORTCUT } from "../desktop/constants";
import {
  acceleratorFromKeyEvent,
  acceleratorKeyFromCode,
  formatAccelerator,
  type AcceleratorKeyEvent,
} from "./accelerator";
import type { Platform } from "./platform";

function press(code: string, held: string[] = []): AcceleratorKeyEvent {
  return {
    code,
    metaKey: held.includes("meta"),
    ctrlKey: held.includes("ctrl"),
    altKey: held.includes("alt"),
    shiftKey: held.includes("shift"),
  };
}

describe("acceleratorKeyFromCode", () => {
  it.each([
    ["KeyA", "A"],
    ["KeyZ", "Z"],
    ["Digit0", "0"],
    ["Digit9", "9"],
    ["F1", "F1"],
    ["F24", "F24"],
    ["Space", "Space"],
    ["PageDown", "PageDown"],
    ["ArrowUp", "ArrowUp"],
    ["F25", null],
    ["F0", null],
    ["Numpad5", null],
    ["Minus", null],
    ["Escape", null],
    ["Tab", null],
    ["Insert", null],
    ["ShiftLeft", null],
    ["MetaLeft", null],
    ["", null],
  ])("%s gives %s", (code, key) => {
    expect(acceleratorKeyFromCode({ code })).toBe(key);
  });
});

describe("acceleratorFromKeyEvent", () => {
  it.each<[Platform, string, string[], string | null]>([
    ["macos", "KeyK", ["meta", "shift"], "CommandOrControl+Shift+K"],
    ["macos", "KeyK", ["ctrl"], "Control+K"],
    ["macos", "KeyK", ["meta", "ctrl"], "CommandOrControl+K"],
    ["macos", "Space", ["meta", "shift"], DEFAULT_SHORTCUT],
    ["windows", "Digit5", ["ctrl", "alt"], "CommandOrControl+Alt+5"],
    ["windows", "KeyK", ["meta"], "Super+K"],
    ["other", "KeyK", ["ctrl", "meta"], "CommandOrControl+K"],
    ["other", "KeyK", ["meta", "alt", "shift"], "Super+Alt+Shift+K"],
    ["other", "F5", ["shift"], "Shift+F5"],
    ["other", "KeyK", [], null],
    ["other", "ShiftLeft", ["shift"], null],
    ["other", "Minus", ["ctrl"], null],
    ["macos", "Tab", ["meta"], null],
  ])("on %s, %s with %j gives %s", (platform, code, held, expected) => {
    expect(acceleratorFromKeyEvent(press(code, held), platform)).toBe(expected);
  });
});

describe("formatAccelerator", () => {
  it.each<[string, "fr" | "en", Platform, string]>([
    [DEFAULT_SHORTCUT, "fr", "macos", "⌘ ⇧ Espace"],
    [DEFAULT_SHORTCUT, "en", "macos", "⌘ ⇧ Space"],
    [DEFAULT_SHORTCUT, "fr", "other", "Ctrl + Maj + Espace"],
    [DEFAULT_SHORTCUT, "en", "other", "Ctrl + Shift + Space"],
    [DEFAULT_SHORTCUT, "en", "windows", "Ctrl + Shift + Space"],
    ["Alt+F4", "en", "windows", "Alt + F4"],
    ["Alt+F4", "en", "macos", "⌥ F4"],
    ["Control+Alt+K", "fr", "macos", "⌃ ⌥ K"],
    ["Control+Alt+K", "fr", "other", "Ctrl + Alt + K"],
    ["Super+K", "en", "macos", "⌘ K"],
    ["Super+K", "en", "windows", "Win + K"],
    ["Super+K", "en", "other", "Super + K"],
  ])("%s in %s on %s shows %s", (accelerator, locale, platform, shown) => {
    expect(formatAccelerator(accelerator, locale, platform)).toBe(shown);
  });
});

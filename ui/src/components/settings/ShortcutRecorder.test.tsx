import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { appStore } from "../../store/appStore";
import { englishSettings } from "../../testing/fixtures";
import { render, type Rendered } from "../../testing/render";
import type { SaveDone } from "./settingsSaveQueue";
import { ShortcutRecorder } from "./ShortcutRecorder";

let view: Rendered | null = null;

const HINT = "Use at least Command, Control or Alt with another key.";

interface Press {
  key: string;
  code: string;
  ctrlKey?: boolean;
  metaKey?: boolean;
  altKey?: boolean;
  shiftKey?: boolean;
}

async function showRecorder() {
  const recorded: [string, SaveDone][] = [];
  view = await render(
    <ShortcutRecorder
      shortcut="CommandOrControl+Shift+Space"
      onRecord={(accelerator, done) => recorded.push([accelerator, done])}
    />,
  );
  const container = view.container;
  const button = () => container.querySelector<HTMLButtonElement>(".shortcut-recorder");
  const face = () => ({
    kbd: button()?.querySelector("kbd")?.textContent,
    text: button()?.querySelector("span")?.textContent,
    recording: button()?.dataset.recording,
    hint: container.querySelector(".shortcut-error")?.textContent ?? null,
  });
  const click = () => act(async () => button()?.click());
  /** Presses a key on the focused page; tells whether the page's own handlers saw it. */
  const press = async (init: Press) => {
    const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
    let seenByPage = false;
    const pageHandler = () => (seenByPage = true);
    document.addEventListener("keydown", pageHandler);
    await act(async () => document.body.dispatchEvent(event));
    document.removeEventListener("keydown", pageHandler);
    return { prevented: event.defaultPrevented, seenByPage };
  };
  return { recorded, face, click, press };
}

function useUserAgent(agent: string) {
  vi.spyOn(navigator, "userAgent", "get").mockReturnValue(agent);
}

beforeEach(() => {
  appStore.setState({ ...appStore.getInitialState(), settings: englishSettings });
  useUserAgent("Mozilla/5.0 (X11; Linux x86_64)");
});

afterEach(async () => {
  await view?.unmount();
  view = null;
});

describe("ShortcutRecorder", () => {
  it("shows the current shortcut until clicked, then waits for a combination", async () => {
    const { face, click } = await showRecorder();
    expect(face()).toEqual({
      kbd: "Ctrl + Shift + Space",
      text: "Click, then press your key combination.",
      recording: "false",
      hint: null,
    });
    await click();
    expect(face()).toEqual({
      kbd: "…",
      text: "Press the new combination… Escape to cancel.",
      recording: "true",
      hint: null,
    });
  });

  it.each<[string, Press, string | null]>([
    ["Shift alone", { key: "Shift", code: "ShiftLeft", shiftKey: true }, null],
    ["Control alone", { key: "Control", code: "ControlLeft", ctrlKey: true }, null],
    ["Alt alone", { key: "Alt", code: "AltLeft", altKey: true }, null],
    ["Meta alone", { key: "Meta", code: "MetaLeft", metaKey: true }, null],
    ["a plain letter", { key: "a", code: "KeyA" }, HINT],
    ["Control with Tab", { key: "Tab", code: "Tab", ctrlKey: true }, HINT],
    ["Control with a keypad digit", { key: "1", code: "Numpad1", ctrlKey: true }, HINT],
    ["Control with punctuation", { key: ",", code: "Comma", ctrlKey: true }, HINT],
  ])("keeps recording on %s", async (_, key, hint) => {
    const { recorded, face, click, press } = await showRecorder();
    await click();
    expect(await press(key)).toEqual({ prevented: true, seenByPage: false });
    expect(face().recording).toBe("true");
    expect(face().hint).toBe(hint);
    expect(recorded).toEqual([]);
  });

  it("clears the hint on a click and on a modifier, and gives up on Escape", async () => {
    const { recorded, face, click, press } = await showRecorder();
    await click();
    await press({ key: "a", code: "KeyA" });
    await click();
    expect(face().hint).toBeNull();
    expect(face().recording).toBe("true");
    await press({ key: "a", code: "KeyA" });
    await press({ key: "Shift", code: "ShiftLeft", shiftKey: true });
    expect(face().hint).toBeNull();

    expect(await press({ key: "Escape", code: "Escape", ctrlKey: true, shiftKey: true })).toEqual({
      prevented: true,
      seenByPage: false,
    });
    expect(face()).toEqual({
      kbd: "Ctrl + Shift + Space",
      text: "Click, then press your key combination.",
      recording: "false",
      hint: null,
    });
    expect(recorded).toEqual([]);
    // Recording is over: key presses reach the page again.
    expect(await press({ key: "k", code: "KeyK", ctrlKey: true })).toEqual({
      prevented: false,
      seenByPage: true,
    });
  });

  it.each<[string, string, Press, string]>([
    [
      "Shift with a function key",
      "Linux",
      { key: "F12", code: "F12", shiftKey: true },
      "Shift+F12",
    ],
    [
      "Control with a letter",
      "Linux",
      { key: "k", code: "KeyK", ctrlKey: true, altKey: true },
      "CommandOrControl+Alt+K",
    ],
    ["Super with a digit", "Linux", { key: "é", code: "Digit2", metaKey: true }, "Super+2"],
    [
      "Control with a letter on macOS",
      "Macintosh",
      { key: "k", code: "KeyK", ctrlKey: true },
      "Control+K",
    ],
    [
      "Command, Control and Space on macOS",
      "Macintosh",
      { key: " ", code: "Space", metaKey: true, ctrlKey: true, shiftKey: true },
      "CommandOrControl+Shift+Space",
    ],
  ])("records %s", async (_, platform, key, accelerator) => {
    useUserAgent(`Mozilla/5.0 (${platform})`);
    const { recorded, face, click, press } = await showRecorder();
    await click();
    await press(key);
    // Only the first combination counts, even before the listener is gone.
    await press({ key: "j", code: "KeyJ", ctrlKey: true });
    expect(recorded.map(([found]) => found)).toEqual([accelerator]);
    expect(face().recording).toBe("false");
    expect(face().text).toBe("Applying shortcut…");
  });

  it.each([
    [true, "Shortcut active"],
    [false, "Click, then press your key combination."],
  ])("after a save that stood: %s, shows %s", async (saved, text) => {
    const { recorded, face, click, press } = await showRecorder();
    await click();
    await press({ key: "F5", code: "F5", altKey: true });
    await act(async () => recorded[0]?.[1](saved));
    expect(face().text).toBe(text);
  });
});

import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { AppSettings } from "../../desktop/models";
import { appStore } from "../../store/appStore";
import { installFakeShell, type FakeShell } from "../../testing/fakeShell";
import { englishSettings } from "../../testing/fixtures";
import { createSettingsSaveQueue, type AppliedSettings } from "./settingsSaveQueue";

interface Call {
  name: string;
  args: Record<string, unknown>;
  answer(value?: unknown): void;
  refuse(code: string, message: string): void;
}

let shell: FakeShell | null = null;
let calls: Call[] = [];
let applied: AppliedSettings;
let draft: AppSettings | null;

const base: AppSettings = { ...englishSettings, shortcut: "CommandOrControl+Alt+K" };

/** A core whose every answer waits until the test gives it, so the order of calls shows. */
function installPendingCore() {
  const pending = (name: string) => (args: Record<string, unknown>) =>
    new Promise((resolve, reject) => {
      calls.push({
        name,
        args,
        answer: (value = null) => resolve(value),
        refuse: (code, message) => reject({ code, message, recoverable: true }),
      });
    });
  shell = installFakeShell({
    save_settings: pending("save_settings"),
    register_quick_drop_shortcut: pending("register_quick_drop_shortcut"),
  });
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

/** Waits for the next call of the core, which must be `name`, and returns it. */
async function nextCall(name: string): Promise<Call> {
  await settle();
  const call = calls.shift();
  expect(call?.name).toBe(name);
  return call as Call;
}

function makeQueue() {
  return createSettingsSaveQueue(applied, (settings) => {
    draft = settings;
  });
}

beforeEach(() => {
  calls = [];
  draft = null;
  appStore.setState({ ...appStore.getInitialState(), settings: base });
  applied = { current: base };
  document.documentElement.lang = base.locale;
  installPendingCore();
});

afterEach(() => {
  shell?.uninstall();
  shell = null;
});

describe("settings save queue", () => {
  it("shows each change at once and saves them one at a time, in order", async () => {
    const queue = makeQueue();
    const dark = { ...base, theme: "dark" as const };
    const french = { ...dark, locale: "fr" as const };
    const outcomes: string[] = [];
    const first = queue.apply(dark, (saved) => outcomes.push(`dark ${saved}`));
    void queue.apply(french, (saved) => outcomes.push(`french ${saved}`));
    expect(appStore.getState().settings).toBe(french);
    expect(draft).toBe(french);
    expect(document.documentElement.lang).toBe("fr");

    const darkSave = await nextCall("save_settings");
    expect(darkSave.args).toEqual({ settings: dark });
    await settle();
    expect(calls).toEqual([]);
    darkSave.answer({ ...dark, historyRetentionDays: 31 });
    await first;
    // An older answer never overwrites a newer change.
    expect(appStore.getState().settings).toBe(french);

    const frenchSave = await nextCall("save_settings");
    expect(frenchSave.args).toEqual({ settings: french });
    const stored = { ...french, historyRetentionDays: 45 };
    frenchSave.answer(stored);
    await settle();
    expect(appStore.getState().settings).toEqual(stored);
    expect(applied.current).toEqual(stored);
    expect(draft).toEqual(stored);
    expect(outcomes).toEqual(["dark true", "french true"]);
    expect(appStore.getState().error).toBeNull();
  });

  it("restores the settings applied before a refused save, language included", async () => {
    const queue = makeQueue();
    const outcomes: boolean[] = [];
    const done = queue.apply({ ...base, locale: "fr", historyRetentionDays: 0 }, (saved) =>
      outcomes.push(saved),
    );
    expect(document.documentElement.lang).toBe("fr");
    (await nextCall("save_settings")).refuse(
      "INVALID_INPUT",
      "History retention must be between 1 and 3650 days.",
    );
    await done;
    expect(appStore.getState().settings).toBe(base);
    expect(draft).toBe(base);
    expect(document.documentElement.lang).toBe("en");
    expect(appStore.getState().error).toEqual({
      code: "SETTINGS_FAILED",
      message: "History retention must be between 1 and 3650 days.",
      recoverable: true,
    });
    expect(outcomes).toEqual([false]);
  });

  it("keeps a later change standing when an earlier one is refused", async () => {
    const queue = makeQueue();
    const refused = { ...base, theme: "light" as const };
    const later = { ...refused, copyLinkAfterUpload: true };
    void queue.apply(refused);
    void queue.apply(later);
    (await nextCall("save_settings")).refuse("INVALID_INPUT", "Unsupported theme.");
    await settle();
    expect(appStore.getState().settings).toBe(later);
    expect(appStore.getState().error?.message).toBe("Unsupported theme.");
    // The queue goes on after a refusal.
    const laterSave = await nextCall("save_settings");
    expect(laterSave.args).toEqual({ settings: later });
    laterSave.answer(later);
    await settle();
    expect(appStore.getState().settings).toEqual(later);
  });

  it.each([
    ["the registration", 0],
    ["the save after the registration", 1],
  ])("takes the shortcut back when %s is refused", async (_, refusedStep) => {
    const queue = makeQueue();
    const next = { ...base, shortcut: "Shift+F12" };
    const outcomes: boolean[] = [];
    const done = queue.apply(next, (saved) => outcomes.push(saved));
    expect(appStore.getState().settings.shortcut).toBe("Shift+F12");

    const register = await nextCall("register_quick_drop_shortcut");
    expect(register.args).toEqual({
      shortcut: "Shift+F12",
      fallbackShortcut: "CommandOrControl+Alt+K",
    });
    if (refusedStep === 0) {
      register.refuse("SHORTCUT_UNAVAILABLE", "This shortcut is unavailable.");
    } else {
      register.answer();
      (await nextCall("save_settings")).refuse("INVALID_INPUT", "The shortcut is invalid.");
      // Installed but not saved: the previous shortcut is installed again before the restore.
      const restore = await nextCall("register_quick_drop_shortcut");
      expect(restore.args).toEqual({
        shortcut: "CommandOrControl+Alt+K",
        fallbackShortcut: "Shift+F12",
      });
      expect(appStore.getState().settings.shortcut).toBe("Shift+F12");
      restore.refuse("SHORTCUT_REGISTRATION_FAILED", "ignored");
    }
    await done;
    expect(calls).toEqual([]);
    expect(appStore.getState().settings).toBe(base);
    expect(appStore.getState().error?.message).toBe(
      refusedStep === 0 ? "This shortcut is unavailable." : "The shortcut is invalid.",
    );
    expect(outcomes).toEqual([false]);
  });

  it("keeps one save at a time, and the newer change, across a page shown again", async () => {
    const dark = { ...base, theme: "dark" as const };
    void makeQueue().apply(dark);
    const darkSave = await nextCall("save_settings");

    // The user leaves the screen and comes back while the save runs: a new page, a new queue.
    const shownAgain = createSettingsSaveQueue({ current: appStore.getState().settings }, () => {});
    const french = { ...dark, locale: "fr" as const };
    void shownAgain.apply(french);
    await settle();
    expect(calls).toEqual([]);

    darkSave.answer({ ...dark, historyRetentionDays: 31 });
    const frenchSave = await nextCall("save_settings");
    expect(appStore.getState().settings).toBe(french);
    expect(frenchSave.args).toEqual({ settings: french });
    frenchSave.answer(french);
    await settle();
    expect(appStore.getState().settings).toEqual(french);
  });

  it("saves an unchanged shortcut without registering it", async () => {
    const queue = makeQueue();
    void queue.apply({ ...base });
    (await nextCall("save_settings")).answer(base);
    await settle();
    expect(calls).toEqual([]);
  });

  it("does not keep a refused shortcut that a queued change carried along", async () => {
    const queue = makeQueue();
    const refusedShortcut = { ...base, shortcut: "CommandOrControl+Q" };
    const themeChange = { ...refusedShortcut, theme: "light" as const };
    void queue.apply(refusedShortcut);
    void queue.apply(themeChange);

    (await nextCall("register_quick_drop_shortcut")).refuse(
      "SHORTCUT_UNAVAILABLE",
      "This shortcut is unavailable. Choose another key combination.",
    );
    // The theme change was applied meanwhile, so it stands; its save runs as queued.
    const themeSave = await nextCall("save_settings");
    expect(themeSave.args).toEqual({ settings: themeChange });
    expect(appStore.getState().settings.theme).toBe("light");
    expect(appStore.getState().settings.shortcut).toBe("CommandOrControl+Alt+K");
    expect(appStore.getState().error?.message).toBe(
      "This shortcut is unavailable. Choose another key combination.",
    );
    themeSave.answer(themeChange);

    // Then the shortcut the core still runs is installed and saved again.
    const takeBack = await nextCall("register_quick_drop_shortcut");
    expect(takeBack.args).toEqual({
      shortcut: "CommandOrControl+Alt+K",
      fallbackShortcut: "CommandOrControl+Q",
    });
    takeBack.answer();
    const finalSave = await nextCall("save_settings");
    const expected = { ...base, theme: "light" };
    expect(finalSave.args).toEqual({ settings: expected });
    finalSave.answer(expected);
    await settle();
    expect(calls).toEqual([]);
    expect(appStore.getState().settings).toEqual(expected);
  });
});

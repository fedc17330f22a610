import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { AppSettings } from "../desktop/models";
import { installFakeShell, type FakeShell, type Handler } from "../testing/fakeShell";
import { englishSettings, status } from "../testing/fixtures";
import { render, type Rendered } from "../testing/render";

let shell: FakeShell | null = null;
let view: Rendered | null = null;

afterEach(async () => {
  await view?.unmount();
  view = null;
  shell?.uninstall();
  shell = null;
});

function setVisibility(state: DocumentVisibilityState) {
  Object.defineProperty(document, "visibilityState", { value: state, configurable: true });
  document.dispatchEvent(new Event("visibilitychange"));
}

/** A loaded window of the desktop whose core holds `stored` as the settings. */
async function loadedWindow(stored: { settings: AppSettings }, handlers: Record<string, Handler>) {
  shell = installFakeShell({
    get_bootstrap: () => ({ settings: stored.settings, history: [], discordSends: [] }),
    discord_sdk_status: () => status("disconnected"),
    get_discord_send_history: () => [],
    ...handlers,
  });
  vi.resetModules();
  const { useReloadOnReturn } = await import("./useReloadOnReturn");
  const { appStore } = await import("../store/appStore");
  const { createSettingsSaveQueue } = await import("../components/settings/settingsSaveQueue");
  await appStore.getState().initialize();
  function Listener() {
    useReloadOnReturn();
    return null;
  }
  view = await render(<Listener />);
  const bootstraps = () => (shell?.posted ?? []).filter((m) => m.command === "get_bootstrap");
  return { appStore, createSettingsSaveQueue, bootstraps };
}

describe("useReloadOnReturn", () => {
  it("reloads when the window is shown again or takes the focus, not when it is hidden", async () => {
    const stored = { settings: englishSettings };
    const { appStore, bootstraps } = await loadedWindow(stored, {});
    expect(bootstraps()).toHaveLength(1);

    // The other window switched the language and the theme.
    stored.settings = { ...englishSettings, locale: "fr", theme: "light" };
    await act(async () => setVisibility("hidden"));
    expect(bootstraps()).toHaveLength(1);
    await act(async () => {
      setVisibility("visible");
      await vi.waitFor(() => expect(appStore.getState().settings.locale).toBe("fr"));
    });
    expect(appStore.getState().settings).toEqual(stored.settings);
    expect(document.documentElement.lang).toBe("fr");

    stored.settings = englishSettings;
    await act(async () => {
      window.dispatchEvent(new Event("focus"));
      await vi.waitFor(() => expect(appStore.getState().settings.locale).toBe("en"));
    });
    expect(bootstraps()).toHaveLength(3);
  });

  it("lets this window's own change reach the core before it asks", async () => {
    const stored = { settings: englishSettings };
    let saved: () => void = () => {};
    const { appStore, createSettingsSaveQueue, bootstraps } = await loadedWindow(stored, {
      save_settings: (args) =>
        new Promise((resolve) => {
          saved = () => {
            stored.settings = args.settings as AppSettings;
            resolve(stored.settings);
          };
        }),
    });
    const queue = createSettingsSaveQueue({ current: englishSettings }, () => {});
    const french = { ...englishSettings, locale: "fr" as const };
    void queue.apply(french);

    await act(async () => window.dispatchEvent(new Event("focus")));
    expect(bootstraps()).toHaveLength(1);
    await act(async () => {
      saved();
      await vi.waitFor(() => expect(bootstraps()).toHaveLength(2));
    });
    expect(appStore.getState().settings).toEqual(french);
  });

  it("does nothing in a plain browser, where the page is the only window", async () => {
    vi.resetModules();
    const { useReloadOnReturn } = await import("./useReloadOnReturn");
    const { appStore } = await import("../store/appStore");
    const reload = vi.spyOn(appStore.getState(), "reloadShared");
    function Listener() {
      useReloadOnReturn();
      return null;
    }
    view = await render(<Listener />);
    await act(async () => window.dispatchEvent(new Event("focus")));
    expect(reload).not.toHaveBeenCalled();
  });
});

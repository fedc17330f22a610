import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render, type Rendered } from "../testing/render";

let view: Rendered | null = null;

async function mainWindow() {
  vi.resetModules();
  const { MainWindow } = await import("./MainWindow");
  const { appStore } = await import("../store/appStore");
  view = await render(<MainWindow />);
  const container = view.container;
  const labels = (selector: string) =>
    [...container.querySelectorAll(selector)].map((node) => node.getAttribute("aria-label"));
  const textOf = (selector: string) => container.querySelector(selector)?.textContent ?? null;
  return { appStore, container, labels, textOf };
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout"] });
});

afterEach(async () => {
  await view?.unmount();
  view = null;
  vi.useRealTimers();
});

describe("MainWindow", () => {
  it("renders every dictionary text again in English when the locale changes", async () => {
    const { appStore, labels, textOf } = await mainWindow();
    await act(async () => {
      appStore.getState().setError({ code: "X", message: "Message du cœur.", recoverable: true });
    });
    expect(textOf(".workspacebar span")).toBe("Mes partages");
    expect(textOf(".quick-button kbd")).toBe("Ctrl + Maj + Espace");

    await act(async () => {
      appStore.getState().setSettings({ ...appStore.getState().settings, locale: "en" });
    });
    expect(textOf(".workspacebar span")).toBe("My shares");
    expect(labels(".titlebar__controls button")).toEqual(["Minimize", "Maximize", "Close window"]);
    expect(textOf(".sidebar__section-label")).toBe("Quick share");
    expect(textOf(".sidebar__settings")).toBe("Settings");
    expect(textOf(".quick-button kbd")).toBe("Ctrl + Shift + Space");
    expect(textOf(".page-header h1")).toBe("New drop");
    expect(textOf(".demo-ribbon")).toBe("Local preview — synthetic friends, no network upload");
    expect(textOf(".error-banner strong")).toBe("Something went wrong");
    // The core's own message is shown as it came.
    expect(textOf(".error-banner p")).toBe("Message du cœur.");
  });

  it("opens every screen at its top, wherever the previous one was scrolled to", async () => {
    const { appStore, container } = await mainWindow();
    const main = container.querySelector<HTMLElement>("main.main-content");
    if (main === null) throw new Error("no main area");
    // The test document lays nothing out: hold the scroll offset as a browser would.
    Object.defineProperty(main, "scrollTop", { value: 0, writable: true });
    for (const screen of ["settings", "discord", "history", "new-drop"] as const) {
      main.scrollTop = 640;
      await act(async () => appStore.getState().setScreen(screen));
      expect(main.scrollTop, screen).toBe(0);
    }
    // Anything else that renders again leaves the place alone.
    main.scrollTop = 640;
    await act(async () => appStore.getState().addToast("Lien copié"));
    expect(main.scrollTop).toBe(640);
  });

  it("shows toasts oldest first with their tone and lets each be dismissed", async () => {
    const { appStore, container } = await mainWindow();
    await act(async () => {
      appStore.getState().addToast("Lien copié", "success");
      appStore.getState().addToast("GoFile", "warning");
      appStore.getState().addToast("Refusé", "danger");
      appStore.getState().addToast("Info");
    });
    const toasts = () =>
      [...container.querySelectorAll(".toast")].map((toast) => [
        toast.textContent,
        toast.getAttribute("data-tone"),
        toast.getAttribute("role"),
      ]);
    expect(toasts()).toEqual([
      ["Lien copié", "success", "status"],
      ["GoFile", "warning", "status"],
      ["Refusé", "danger", "alert"],
      ["Info", "neutral", "status"],
    ]);
    const dismiss = container.querySelectorAll<HTMLButtonElement>('.toast [aria-label="Dismiss"]');
    await act(async () => dismiss[1]?.click());
    expect(toasts().map(([text]) => text)).toEqual(["Lien copié", "Refusé", "Info"]);
    await act(async () => vi.advanceTimersByTime(5_000));
    expect(toasts()).toEqual([]);
  });
});

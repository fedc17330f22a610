import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render, type Rendered } from "../testing/render";

let view: Rendered | null = null;

/** A fresh page: new store and preview data, as a reload gives. */
async function loadPage(search: string) {
  window.history.replaceState(null, "", `/index.html${search}`);
  vi.resetModules();
  const { Root } = await import("./Root");
  const { appStore } = await import("../store/appStore");
  const { previewApi } = await import("../desktop/previewApi");
  const createDraft = vi.spyOn(previewApi, "createDraftFromText");
  view = await render(<Root />);
  await act(async () => {
    await vi.waitFor(() => expect(appStore.getState().initialized).toBe(true));
  });
  return { appStore, createDraft, container: view.container };
}

beforeEach(() => {
  vi.stubGlobal("matchMedia", (query: string) => ({
    matches: false,
    media: query,
    addEventListener: () => {},
    removeEventListener: () => {},
  }));
});

afterEach(async () => {
  await view?.unmount();
  view = null;
  vi.unstubAllGlobals();
  window.history.replaceState(null, "", "/");
});

describe("Root in the browser preview", () => {
  it("applies screen, theme and the review demo once, even under strict mode", async () => {
    const { appStore, createDraft, container } = await loadPage(
      "?screen=history&theme=dark&demo=review",
    );
    await act(async () => {
      await vi.waitFor(() => expect(appStore.getState().draft).not.toBeNull());
    });
    const state = appStore.getState();
    expect(state.screen).toBe("history");
    expect(state.settings.theme).toBe("dark");
    expect(document.documentElement.dataset.theme).toBe("dark");
    expect(createDraft).toHaveBeenCalledTimes(1);
    expect(createDraft.mock.calls[0]?.[1]).toBe("server-debug.log");
    expect(state.draft?.title).toBe("server-debug.log");
    expect(state.scan).toEqual({
      scannedFiles: 1,
      skippedFiles: 0,
      scannedBytes: state.draft?.totalBytes,
      findings: [],
      durationMs: 18,
      limitations: [],
    });
    expect(container.querySelector(".app-frame")).not.toBeNull();
  });

  it("ignores unknown values and picks the compact frame for the Zuder Ovev window", async () => {
    const { appStore, createDraft, container } = await loadPage(
      "?window=quick-drop&screen=elsewhere&theme=system&demo=other",
    );
    expect(appStore.getState()).toMatchObject({ screen: "new-drop", draft: null });
    expect(appStore.getState().settings.theme).toBe("system");
    expect(document.documentElement.dataset.theme).toBe("light");
    expect(createDraft).not.toHaveBeenCalled();
    expect(container.querySelector(".quick-frame")).not.toBeNull();
    expect(container.querySelector(".sidebar")).toBeNull();
  });
});

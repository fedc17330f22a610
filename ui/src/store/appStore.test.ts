import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Draft, ScanResult, UploadProgress, UploadResult } from "../desktop/models";
import { installFakeShell, type FakeShell, type Handler } from "../testing/fakeShell";
import { englishSettings, friend, sendRecord, status } from "../testing/fixtures";

let shell: FakeShell | null = null;

/** A fresh store per test: the store is a page-wide singleton. */
async function freshStore(handlers: Record<string, Handler>) {
  shell = installFakeShell(handlers);
  vi.resetModules();
  const module = await import("./appStore");
  return { ...module, shell };
}

function commandsPosted(): string[] {
  return (shell?.posted ?? []).map((message) => message.command ?? message.op ?? "");
}

const connectedCore: Record<string, Handler> = {
  get_bootstrap: () => ({
    settings: englishSettings,
    history: [],
    discordSends: [sendRecord("old")],
  }),
  discord_sdk_status: () => status("connected"),
  discord_get_current_user: () => friend("7", "Me").user,
  discord_list_friends: () => [friend("1", "Ana", true), friend("2", "Bo")],
  get_discord_send_history: () => [sendRecord("new")],
};

beforeEach(() => {
  document.documentElement.lang = "fr";
});

afterEach(() => {
  shell?.uninstall();
  shell = null;
  vi.useRealTimers();
});

describe("initialize", () => {
  it("loads the window once, then the Discord state, then sets the document language", async () => {
    const { appStore } = await freshStore(connectedCore);
    const first = appStore.getState().initialize();
    const second = appStore.getState().initialize();
    await Promise.all([first, second]);
    await appStore.getState().initialize();

    const state = appStore.getState();
    expect(commandsPosted().filter((name) => name === "get_bootstrap")).toHaveLength(1);
    expect(state.initialized).toBe(true);
    expect(state.settings).toEqual(englishSettings);
    expect(state.discordStatus?.connectionState).toBe("connected");
    expect(state.discordUser?.id).toBe("7");
    expect(state.discordFriends.map((entry) => entry.user.id)).toEqual(["1", "2"]);
    expect(state.discordSends.map((entry) => entry.id)).toEqual(["new"]);
    expect(document.documentElement.lang).toBe("en");
  });

  it.each([
    {
      failure: { code: "DATABASE_ERROR", message: "disk full", recoverable: true },
      error: { code: "DATABASE_ERROR", message: "disk full", recoverable: true },
    },
    {
      failure: "bridge gone",
      error: { code: "UNKNOWN", message: "bridge gone", recoverable: true },
    },
  ])(
    "after a failed bootstrap shows $error.code and keeps the defaults",
    async ({ failure, error }) => {
      const { appStore, defaultSettings } = await freshStore({
        ...connectedCore,
        get_bootstrap: () => {
          throw failure;
        },
      });
      await appStore.getState().initialize();
      const state = appStore.getState();
      expect(state).toMatchObject({ initialized: true, screen: "new-drop", error });
      expect(state.settings).toEqual(defaultSettings);
      expect(commandsPosted()).toEqual(["get_bootstrap"]);
      expect(document.documentElement.lang).toBe("fr");
    },
  );

  it("treats a malformed bootstrap answer as a failed bootstrap", async () => {
    const { appStore } = await freshStore({ ...connectedCore, get_bootstrap: () => null });
    await appStore.getState().initialize();
    expect(appStore.getState()).toMatchObject({ initialized: true, error: { code: "UNKNOWN" } });
  });
});

describe("refreshDiscord", () => {
  it("without a connection clears user and friends, calls neither, still loads sends", async () => {
    const { appStore } = await freshStore({
      ...connectedCore,
      discord_sdk_status: () => status("authorizing"),
    });
    appStore.setState({
      discordUser: friend("7", "Me").user,
      discordFriends: [friend("1", "Ana")],
    });
    await appStore.getState().refreshDiscord();
    expect(appStore.getState()).toMatchObject({
      discordStatus: { connectionState: "authorizing" },
      discordUser: null,
      discordFriends: [],
      discordSends: [{ id: "new" }],
    });
    expect(commandsPosted()).toEqual(["discord_sdk_status", "get_discord_send_history"]);
  });

  it("keeps every Discord field, the status too, when one call fails", async () => {
    const { appStore } = await freshStore({
      ...connectedCore,
      discord_list_friends: () => {
        throw { code: "DISCORD_NATIVE_PAYLOAD", message: "bad friends", recoverable: true };
      },
    });
    const before = { discordStatus: status("disconnected"), discordFriends: [friend("9", "Old")] };
    appStore.setState(before);
    await appStore.getState().refreshDiscord();
    expect(appStore.getState()).toMatchObject({ ...before, error: { message: "bad friends" } });
  });
});

describe("discordPhase", () => {
  it.each([
    [null, false, "unavailable"],
    ["sdkUnavailable", false, "unavailable"],
    ["disconnected", false, "signedOut"],
    ["disconnected", true, "interrupted"],
    ["refreshing", true, "restoring"],
    ["rateLimited", false, "signedOut"],
    ["authorizing", false, "authorizing"],
    ["error", false, "failed"],
    ["error", true, "interrupted"],
    ["connected", true, "connected"],
  ] as const)("reads %s with a session kept %s as %s", async (state, kept, phase) => {
    const { discordPhase } = await freshStore({});
    expect(discordPhase(state === null ? null : status(state, kept))).toBe(phase);
  });
});

describe("reloadShared", () => {
  // What the other window left in the core since this one loaded.
  const changedElsewhere = {
    settings: { ...englishSettings, locale: "fr" as const, theme: "light" as const },
    history: [{ id: "h-new" }],
    discordSends: [sendRecord("s-new")],
  };

  async function loadedStore(handlers: Record<string, Handler> = {}) {
    let answer: unknown = { settings: englishSettings, history: [], discordSends: [] };
    const store = await freshStore({ ...connectedCore, get_bootstrap: () => answer, ...handlers });
    await store.appStore.getState().initialize();
    answer = changedElsewhere;
    shell?.posted.splice(0);
    return store;
  }

  it("takes what the other window changed, then reloads the favourites with the friends", async () => {
    const { appStore } = await loadedStore({
      discord_list_friends: () => [friend("2", "Bo", true)],
    });
    await appStore.getState().reloadShared();
    const state = appStore.getState();
    expect(state.settings).toEqual(changedElsewhere.settings);
    expect(document.documentElement.lang).toBe("fr");
    expect(state.history).toEqual(changedElsewhere.history);
    expect(state.discordFriends.map((entry) => [entry.user.id, entry.isFavorite])).toEqual([
      ["2", true],
    ]);
    expect(commandsPosted().slice(0, 2)).toEqual(["get_bootstrap", "discord_sdk_status"]);
  });

  it("reloads the Discord sends with the other lists, also when Discord cannot be reached", async () => {
    // The sends are the core's own records: the other window's send shows here on return, even
    // when the Discord status cannot be read and the Discord reload that follows fails.
    let reachable = true;
    const { appStore } = await loadedStore({
      discord_sdk_status: () => {
        if (reachable) return status("connected");
        throw { code: "DISCORD_NATIVE_ERROR", message: "library gone", recoverable: true };
      },
    });
    expect(appStore.getState().discordSends.map((entry) => entry.id)).toEqual(["new"]);
    reachable = false;
    await appStore.getState().reloadShared();
    expect(appStore.getState()).toMatchObject({
      discordSends: changedElsewhere.discordSends,
      error: { message: "library gone" },
    });
  });

  it("keeps a change this window made while the core answered, and equal settings as they are", async () => {
    let gate = Promise.resolve();
    let answered: () => void = () => {};
    const { appStore } = await loadedStore({
      get_bootstrap: async () => {
        await gate;
        return { ...changedElsewhere, settings: { ...englishSettings } };
      },
    });
    gate = new Promise((resolve) => (answered = resolve));
    const mine = { ...englishSettings, theme: "system" as const };
    const reload = appStore.getState().reloadShared();
    await vi.waitFor(() => expect(commandsPosted()).toContain("get_bootstrap"));
    appStore.getState().setSettings(mine);
    answered();
    await reload;
    expect(appStore.getState().settings).toBe(mine);
    expect(document.documentElement.lang).toBe("en");

    // Settings equal to the ones shown keep their identity: nothing that shows them resets.
    const shown = { ...englishSettings };
    appStore.getState().setSettings(shown);
    await appStore.getState().reloadShared();
    expect(appStore.getState().settings).toBe(shown);
  });

  it("joins a reload already running, waits for the first load, and shows a failure", async () => {
    const { appStore } = await loadedStore();
    await Promise.all([appStore.getState().reloadShared(), appStore.getState().reloadShared()]);
    expect(commandsPosted().filter((name) => name === "get_bootstrap")).toHaveLength(1);

    const unloaded = await freshStore(connectedCore);
    await unloaded.appStore.getState().reloadShared();
    expect(commandsPosted()).toEqual([]);

    const failing = await loadedStore({
      get_bootstrap: () => {
        throw { code: "DATABASE_ERROR", message: "disk full", recoverable: true };
      },
    });
    const before = failing.appStore.getState().settings;
    await failing.appStore.getState().reloadShared();
    expect(failing.appStore.getState()).toMatchObject({
      settings: before,
      error: { message: "disk full" },
    });
  });
});

describe("drop state", () => {
  const draft = { id: "d1" } as Draft;
  const scan = { findings: [] } as unknown as ScanResult;
  const progress = { jobId: "j" } as UploadProgress;
  const result = { shareUrl: "https://x" } as UploadResult;
  const error = { code: "UPLOAD_FAILED", message: "m", recoverable: true };

  it("setDraft clears result and error and keeps scan and progress", async () => {
    const { appStore } = await freshStore({});
    appStore.setState({ scan, progress, result, error });
    appStore.getState().setDraft(draft);
    expect(appStore.getState()).toMatchObject({ draft, scan, progress, result: null, error: null });
  });

  it("resetDrop clears the whole drop and the busy flag in one update", async () => {
    const { appStore } = await freshStore({});
    appStore.setState({ draft, scan, progress, result, error, busy: true });
    const updates = vi.fn();
    appStore.subscribe(updates);
    appStore.getState().resetDrop();
    expect(updates).toHaveBeenCalledTimes(1);
    expect(appStore.getState()).toMatchObject({
      draft: null,
      scan: null,
      progress: null,
      result: null,
      error: null,
      busy: false,
    });
  });

  it("toErrorRecord keeps records and wraps anything else", async () => {
    const { toErrorRecord } = await freshStore({});
    expect(toErrorRecord(error)).toBe(error);
    expect(toErrorRecord(new Error("boom"))).toEqual({
      code: "UNKNOWN",
      message: "boom",
      recoverable: true,
    });
    expect(toErrorRecord(7)).toEqual({ code: "UNKNOWN", message: "7", recoverable: true });
  });
});

describe("toasts", () => {
  it("each toast leaves 5 s after its own addition; a hand dismissal leaves the other timer alone", async () => {
    vi.useFakeTimers();
    const { appStore } = await freshStore({});
    const messages = () => appStore.getState().toasts.map((toast) => toast.message);

    appStore.getState().addToast("first");
    await vi.advanceTimersByTimeAsync(1_000);
    appStore.getState().addToast("second", "success");
    appStore.getState().addToast("third", "danger");
    expect(appStore.getState().toasts.map((toast) => toast.tone)).toEqual([
      "neutral",
      "success",
      "danger",
    ]);

    const third = appStore.getState().toasts[2]?.id ?? "";
    appStore.getState().dismissToast(third);
    expect(messages()).toEqual(["first", "second"]);

    await vi.advanceTimersByTimeAsync(3_999);
    expect(messages()).toEqual(["first", "second"]);
    await vi.advanceTimersByTimeAsync(1);
    expect(messages()).toEqual(["second"]);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(messages()).toEqual([]);
  });

  it("dismissing an unknown id changes nothing and notifies nobody", async () => {
    const { appStore } = await freshStore({});
    const updates = vi.fn();
    appStore.subscribe(updates);
    appStore.getState().dismissToast("missing");
    expect(updates).not.toHaveBeenCalled();
  });
});

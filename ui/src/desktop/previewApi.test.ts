import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { pageLimits } from "./constants";
import { previewApi, previewTitleFromPaths, resetPreviewData } from "./previewApi";

beforeEach(() => resetPreviewData());
afterEach(() => {
  vi.useRealTimers();
  window.history.replaceState(null, "", "/");
});

describe("browser preview", () => {
  it.each([
    { paths: ["/home/ana/logs/server.log"], title: "server.log" },
    { paths: ["C:\\Users\\ana\\Desktop\\trace.txt"], title: "trace.txt" },
    { paths: ["/mixed\\sep/name.json", "/ignored.txt"], title: "name.json" },
    { paths: ["/home/ana/folder/"], title: "" },
    { paths: [], title: "selected-file.txt" },
  ])("names a draft from paths $paths as '$title'", async ({ paths, title }) => {
    expect(previewTitleFromPaths(paths)).toBe(title);
    expect((await previewApi.createDraftFromPaths(paths)).title).toBe(title);
  });

  it("makes a text draft of the given text, sized in UTF-8 bytes", async () => {
    const draft = await previewApi.createDraftFromText("héllo €");
    expect(draft).toMatchObject({ title: "snippet.txt", textPreview: "héllo €", totalBytes: 10 });
    expect((await previewApi.createDraftFromText("x", "named.log")).title).toBe("named.log");
  });

  it("filters friends by trimmed, lower-cased query and keeps their order", async () => {
    const all = await previewApi.discordListFriends("   ");
    expect(all).toHaveLength(3);
    const byDisplayName = await previewApi.discordListFriends("  JONAS (PREV ");
    expect(byDisplayName.map((friend) => friend.user.id)).toEqual(["100000000000000002"]);
    const byUsername = await previewApi.discordListFriends("-preview");
    expect(byUsername).toEqual(all);
    expect(await previewApi.discordListFriends("nobody")).toEqual([]);
  });

  it("answers a disconnect without changing the preview's own status", async () => {
    expect((await previewApi.discordDisconnect()).connectionState).toBe("disconnected");
    expect((await previewApi.discordSdkStatus()).connectionState).toBe("connected");
  });

  it("answers an upload after 550 ms with a link that lives ttlSeconds", async () => {
    vi.useFakeTimers({ now: new Date("2026-12-17T10:00:00.000Z") });
    let answered = false;
    const upload = previewApi
      .startUpload({
        draftId: "demo-draft",
        title: "t",
        description: "",
        ttlSeconds: pageLimits.defaultPresignedTtlSeconds,
        acknowledgeFindings: false,
      })
      .then((result) => {
        answered = true;
        return result;
      });
    await vi.advanceTimersByTimeAsync(549);
    expect(answered).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    const result = await upload;
    expect(result.expiresAt).toBe("2026-12-18T10:00:00.000Z");
    expect(result.shareUrl).toMatch(/^https:\/\/[^/]+\/d\/abcdefghijklmnop$/);
    expect(result.historyId).toMatch(/^[0-9a-f-]{36}$/);
  });

  it("marks a deleted item and keeps favourites and settings until reset", async () => {
    await previewApi.deleteRemote("demo-1");
    const [first, second] = await previewApi.listHistory();
    expect(first).toMatchObject({ id: "demo-1", status: "deleted" });
    expect(first?.deletedAt).not.toBeNull();
    expect(second).toMatchObject({ id: "demo-2", status: "expired", deletedAt: null });

    await previewApi.discordSetFavorite("100000000000000003", true);
    const favourites = (await previewApi.discordListFriends()).filter(
      (friend) => friend.isFavorite,
    );
    expect(favourites).toHaveLength(2);

    const saved = await previewApi.saveSettings({
      ...(await previewApi.bootstrap()).settings,
      locale: "en",
    });
    expect((await previewApi.bootstrap()).settings).toBe(saved);
  });

  it.each([
    { search: "?window=quick-drop", label: "quick-drop" },
    { search: "?screen=history", label: "main" },
    { search: "", label: "main" },
  ])("reads the window label from '$search'", async ({ search, label }) => {
    window.history.replaceState(null, "", `/index.html${search}`);
    expect(await previewApi.getWindowLabel()).toBe(label);
  });

  it("names the recipient of a drop sent to an unknown friend 'Preview friend'", async () => {
    const request = {
      recipientId: "5",
      note: "",
      userConfirmed: true,
      upload: {
        draftId: "d",
        title: "t",
        description: "",
        ttlSeconds: 3600,
        acknowledgeFindings: false,
      },
    };
    expect((await previewApi.sendDropToDiscordFriend(request)).recipientDisplayName).toBe(
      "Preview friend",
    );
    const known = { ...request, recipientId: "100000000000000001" };
    expect((await previewApi.sendDropToDiscordFriend(known)).recipientDisplayName).toBe(
      "Camille (preview)",
    );
  });
});

import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, type FakeShell } from "../testing/fakeShell";
import { desktopApi } from "./desktopApi";
import { DesktopError } from "./desktopError";
import { isDesktop } from "./shell";

let shell: FakeShell | null = null;

function install(handlers: Parameters<typeof installFakeShell>[0]): FakeShell {
  shell = installFakeShell(handlers);
  return shell;
}

afterEach(() => {
  shell?.uninstall();
  shell = null;
});

describe("desktopApi inside the shell", () => {
  it("is chosen per call, never cached", async () => {
    expect(isDesktop()).toBe(false);
    expect(await desktopApi.getWindowLabel()).toBe("main");
    install({ "window.label": () => "quick-drop" });
    expect(isDesktop()).toBe(true);
    expect(await desktopApi.getWindowLabel()).toBe("quick-drop");
  });

  it.each([
    {
      call: () => desktopApi.createDraftFromText("hello"),
      command: "create_draft_from_text",
      args: { text: "hello" },
    },
    {
      call: () => desktopApi.createDraftFromText("hello", "notes.txt"),
      command: "create_draft_from_text",
      args: { text: "hello", suggestedName: "notes.txt" },
    },
    {
      call: () => desktopApi.registerQuickDropShortcut("Control+K"),
      command: "register_quick_drop_shortcut",
      args: { shortcut: "Control+K", fallbackShortcut: null },
    },
    {
      call: () => desktopApi.discordListFriends(),
      command: "discord_list_friends",
      args: { query: null },
    },
    {
      call: () => desktopApi.discordSetFavorite("42", true),
      command: "discord_set_favorite",
      args: { input: { userId: "42", favorite: true } },
    },
    {
      call: () => desktopApi.discordSendText("42", "hi"),
      command: "discord_send_text",
      args: { input: { recipientId: "42", content: "hi", userConfirmed: true } },
    },
    {
      call: () => desktopApi.regenerateLink("h1", 86_400),
      command: "regenerate_link",
      args: { historyId: "h1", ttlSeconds: 86_400 },
    },
    { call: () => desktopApi.bootstrap(), command: "get_bootstrap", args: {} },
  ])("sends $command with exactly the expected arguments", async ({ call, command, args }) => {
    const fake = install({ [command]: () => null });
    await call();
    expect(fake.posted).toEqual([{ kind: "invoke", command, args }]);
  });

  it("rejects every failed command with a DesktopError", async () => {
    install({
      start_upload: () => {
        throw {
          code: "UPLOAD_LIMIT",
          message: "Trop gros.",
          recoverable: true,
          context: { limitBytes: 5 },
        };
      },
      list_history: () => {
        throw "state lock poisoned";
      },
    });
    const upload = desktopApi.startUpload({
      draftId: "d",
      title: "t",
      description: "",
      ttlSeconds: 3600,
      acknowledgeFindings: false,
    });
    await expect(upload).rejects.toMatchObject({
      name: "DesktopError",
      code: "UPLOAD_LIMIT",
      message: "Trop gros.",
      context: { limitBytes: 5 },
    });
    const error = await desktopApi.listHistory().catch((caught: unknown) => caught);
    expect(error).toBeInstanceOf(DesktopError);
    expect(error).toMatchObject({
      code: "UNKNOWN",
      message: "state lock poisoned",
      recoverable: true,
    });
  });

  it("passes shell failures through untouched", async () => {
    install({});
    await expect(desktopApi.minimizeWindow()).rejects.toBe("unknown operation window.minimize");
  });

  it.each([
    { answer: null, paths: [] },
    { answer: "/home/ana/report.pdf", paths: ["/home/ana/report.pdf"] },
    { answer: ["/a", "/b"], paths: ["/a", "/b"] },
  ])("turns the dialog answer $answer into a list of paths", async ({ answer, paths }) => {
    const fake = install({ "dialog.open": () => answer });
    expect(await desktopApi.pickFiles()).toEqual(paths);
    expect(await desktopApi.pickFolder()).toEqual(paths);
    expect(fake.posted.map((message) => message.args)).toEqual([
      { multiple: true, directory: false },
      { multiple: false, directory: true },
    ]);
  });

  it("hears the four Discord change events and stops hearing them all at once", async () => {
    const fake = install({});
    const handler = vi.fn();
    const stop = await desktopApi.onDiscordEvent(handler);
    for (const name of [
      "connection-changed",
      "friends-updated",
      "presence-updated",
      "current-user-updated",
    ]) {
      fake.deliver(`discord://${name}`, { ignored: true });
    }
    fake.deliver("discord://message-sent", {});
    expect(handler.mock.calls.map(([event]) => event.event)).toEqual([
      "discord://connection-changed",
      "discord://friends-updated",
      "discord://presence-updated",
      "discord://current-user-updated",
    ]);
    stop();
    fake.deliver("discord://friends-updated", { count: 1 });
    expect(handler).toHaveBeenCalledTimes(4);
  });

  it("hands upload progress payloads on and reports only drops with their paths", async () => {
    const fake = install({});
    const progress = vi.fn();
    const dropped = vi.fn();
    await desktopApi.onUploadProgress(progress);
    const stop = await desktopApi.onPathsDropped(dropped);
    const payload = { jobId: "j", stage: "uploading", bytesSent: 5, totalBytes: 10, message: "…" };
    fake.deliver("upload-progress", payload);
    fake.deliver("parvela://drag-enter", { paths: ["/x"], position: { x: 1, y: 2 } });
    fake.deliver("parvela://drag-over", { position: { x: 1, y: 2 } });
    fake.deliver("parvela://drag-leave", null);
    expect(dropped).not.toHaveBeenCalled();
    fake.deliver("parvela://drag-drop", { paths: ["/x", "/y"], position: { x: 1, y: 2 } });
    fake.deliver("parvela://drag-drop", { position: { x: 1, y: 2 } });
    expect(progress).toHaveBeenCalledWith(payload);
    expect(dropped.mock.calls).toEqual([[["/x", "/y"]], [[]]]);
    stop();
    fake.deliver("parvela://drag-drop", { paths: ["/z"] });
    expect(dropped).toHaveBeenCalledTimes(2);
  });

  it("reports a failing listener instead of throwing into the shell, and goes on", async () => {
    const fake = install({});
    const failure = new Error("view bug");
    const after = vi.fn();
    await desktopApi.onUploadProgress(() => {
      throw failure;
    });
    await desktopApi.onUploadProgress(after);
    expect(() => fake.deliver("upload-progress", {})).not.toThrow();
    expect(after).toHaveBeenCalledTimes(1);
    expect(fake.reported).toEqual([failure]);
  });
});

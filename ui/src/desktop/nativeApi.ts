import { DISCORD_CHANGE_EVENTS, DRAG_DROP_EVENTS, type DesktopApi } from "./api";
import type { ShellEvent, Unlisten, UploadProgress } from "./models";
import { invokeCommand, listen, shellCall } from "./shell";

type DialogAnswer = string | string[] | null;

function pathsFromDialog(answer: DialogAnswer): string[] {
  if (answer === null || answer === undefined) return [];
  return Array.isArray(answer) ? answer : [answer];
}

/** Registers one handler under several events; the result removes them all, in order. */
async function listenAll(
  events: readonly string[],
  handler: (event: ShellEvent) => void,
): Promise<Unlisten> {
  const settled = await Promise.allSettled(events.map((name) => listen(name, handler)));
  const unlisteners = settled.flatMap((entry) =>
    entry.status === "fulfilled" ? [entry.value] : [],
  );
  const failed = settled.find((entry) => entry.status === "rejected");
  if (failed !== undefined) {
    // All or nothing: a half-made subscription would outlive the caller's cleanup.
    for (const unlisten of unlisteners) unlisten();
    throw (failed as PromiseRejectedResult).reason;
  }
  return () => {
    for (const unlisten of unlisteners) unlisten();
  };
}

/** desktopApi inside the shell: core commands and shell operations through the page bridge. */
export const nativeApi: DesktopApi = {
  bootstrap: () => invokeCommand("get_bootstrap"),
  createDraftFromPaths: (paths) => invokeCommand("create_draft_from_paths", { paths }),
  createDraftFromText: (text, suggestedName) =>
    invokeCommand(
      "create_draft_from_text",
      suggestedName === undefined ? { text } : { text, suggestedName },
    ),
  scanDraft: (draftId) => invokeCommand("scan_draft", { draftId }),
  redactDraft: (draftId, findingIds) => invokeCommand("redact_draft", { draftId, findingIds }),
  startUpload: (request) => invokeCommand("start_upload", { request }),
  cancelUpload: (jobId) => invokeCommand("cancel_upload", { jobId }),
  listHistory: () => invokeCommand("list_history"),
  deleteRemote: (historyId) => invokeCommand("delete_remote", { historyId }),
  regenerateLink: (historyId, ttlSeconds) =>
    invokeCommand("regenerate_link", { historyId, ttlSeconds }),
  saveSettings: (settings) => invokeCommand("save_settings", { settings }),
  pickFiles: async () =>
    pathsFromDialog(
      await shellCall<DialogAnswer>("dialog.open", { multiple: true, directory: false }),
    ),
  pickFolder: async () =>
    pathsFromDialog(
      await shellCall<DialogAnswer>("dialog.open", { multiple: false, directory: true }),
    ),
  readClipboardText: async () => (await shellCall<string | null>("clipboard.readText")) ?? "",
  writeClipboardText: (text) => shellCall("clipboard.writeText", { text }),
  openExternal: (url) => shellCall("opener.openUrl", { url }),
  getWindowLabel: () => shellCall<string>("window.label"),
  minimizeWindow: () => shellCall("window.minimize"),
  toggleMaximizeWindow: () => shellCall("window.toggleMaximize"),
  startWindowDragging: () => shellCall("window.startDragging"),
  closeWindow: () => shellCall("window.close"),
  hideWindow: () => shellCall("window.hide"),
  showQuickDrop: () => invokeCommand("show_quick_drop"),
  discordSdkStatus: () => invokeCommand("discord_sdk_status"),
  discordConnect: () => invokeCommand("discord_connect"),
  discordDisconnect: () => invokeCommand("discord_disconnect"),
  discordCurrentUser: () => invokeCommand("discord_get_current_user"),
  discordListFriends: (query) => invokeCommand("discord_list_friends", { query: query ?? null }),
  discordRefreshFriends: () => invokeCommand("discord_refresh_friends"),
  discordSetFavorite: (userId, favorite) =>
    invokeCommand("discord_set_favorite", { input: { userId, favorite } }),
  discordSendText: (recipientId, content) =>
    invokeCommand("discord_send_text", { input: { recipientId, content, userConfirmed: true } }),
  sendDropToDiscordFriend: (request) => invokeCommand("send_drop_to_discord_friend", { request }),
  discordCapabilities: () => invokeCommand("discord_get_capabilities"),
  discordOpenMessage: (messageId) =>
    invokeCommand("discord_open_message_in_discord", { messageId }),
  discordOpenSocialSettings: () => invokeCommand("discord_open_social_settings"),
  discordSendHistory: () => invokeCommand("get_discord_send_history"),
  registerQuickDropShortcut: (shortcut, fallbackShortcut) =>
    invokeCommand("register_quick_drop_shortcut", {
      shortcut,
      fallbackShortcut: fallbackShortcut ?? null,
    }),
  onUploadProgress: (handler) =>
    listen<UploadProgress>("upload-progress", (event) => handler(event.payload)),
  onDiscordEvent: (handler) => listenAll(DISCORD_CHANGE_EVENTS, handler),
  onPathsDropped: (handler) =>
    listenAll(Object.values(DRAG_DROP_EVENTS), (event) => {
      if (event.event !== DRAG_DROP_EVENTS.drop) return;
      const paths = (event.payload as { paths?: unknown } | null)?.paths;
      handler(Array.isArray(paths) ? paths.map(String) : []);
    }),
};

import type { DesktopApi } from "./api";
import type { Unlisten, UploadResult } from "./models";
import {
  PREVIEW_REMOTE_ID,
  SHARE_LINK_ORIGIN,
  initialPreviewFriends,
  initialPreviewHistory,
  initialPreviewSettings,
  previewDiscordStatus,
  previewDraft,
  previewUser,
} from "./previewData";

// The replaceable values of the preview; they live as long as the page.
let previewSettings = initialPreviewSettings();
let previewHistory = initialPreviewHistory();
let previewFriends = initialPreviewFriends();

const UPLOAD_DELAY_MS = 550;
const noop: Unlisten = () => {};

function uploadAnswer(historyId: string, ttlSeconds: number, now = Date.now()): UploadResult {
  return {
    historyId,
    service: "tolvane",
    fallbackUsed: false,
    remoteId: PREVIEW_REMOTE_ID,
    shareUrl: `${SHARE_LINK_ORIGIN}/d/${PREVIEW_REMOTE_ID}`,
    expiresAt: new Date(now + ttlSeconds * 1000).toISOString(),
  };
}

/** The draft title the preview takes from a path: its last segment, whatever the separator. */
export function previewTitleFromPaths(paths: readonly string[]): string {
  const first = paths[0];
  if (first === undefined) return "selected-file.txt";
  return first.split(/[/\\]/).pop() ?? "";
}

function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/** desktopApi in a plain browser: synthetic answers, no core, nothing stored. */
export const previewApi: DesktopApi = {
  bootstrap: async () => ({
    settings: previewSettings,
    history: previewHistory,
    discordSends: [],
  }),
  createDraftFromPaths: async (paths) => previewDraft(previewTitleFromPaths(paths)),
  createDraftFromText: async (text, suggestedName) => {
    const bytes = new TextEncoder().encode(text).length;
    const draft = previewDraft(suggestedName ?? "snippet.txt");
    return {
      ...draft,
      entries: draft.entries.map((entry) => ({ ...entry, size: bytes })),
      textPreview: text,
      totalBytes: bytes,
    };
  },
  scanDraft: async () => ({
    scannedFiles: 1,
    skippedFiles: 0,
    scannedBytes: 2_842,
    findings: [],
    durationMs: 18,
    limitations: ["demo"],
  }),
  redactDraft: async () => previewDraft(),
  startUpload: async (request) => {
    // The link's lifetime counts from the request, not from the simulated transfer's end.
    const answer = uploadAnswer(crypto.randomUUID(), request.ttlSeconds);
    await sleep(UPLOAD_DELAY_MS);
    return answer;
  },
  cancelUpload: async () => {},
  listHistory: async () => previewHistory,
  deleteRemote: async (historyId) => {
    const now = new Date().toISOString();
    previewHistory = previewHistory.map((item) =>
      item.id === historyId ? { ...item, status: "deleted", deletedAt: now } : item,
    );
  },
  regenerateLink: async (historyId, ttlSeconds) => uploadAnswer(historyId, ttlSeconds),
  saveSettings: async (settings) => {
    previewSettings = settings;
    return previewSettings;
  },
  pickFiles: async () => [],
  pickFolder: async () => [],
  readClipboardText: () => navigator.clipboard.readText(),
  writeClipboardText: (text) => navigator.clipboard.writeText(text),
  openExternal: async (url) => {
    window.open(url, "_blank", "noopener,noreferrer");
  },
  getWindowLabel: async () => new URLSearchParams(window.location.search).get("window") ?? "main",
  minimizeWindow: async () => {},
  toggleMaximizeWindow: async () => {},
  startWindowDragging: async () => {},
  closeWindow: async () => {},
  hideWindow: async () => {},
  showQuickDrop: async () => {},
  discordSdkStatus: async () => previewDiscordStatus,
  discordConnect: async () => previewDiscordStatus,
  discordDisconnect: async () => ({
    ...previewDiscordStatus,
    connectionState: "disconnected",
    sessionSaved: false,
  }),
  discordCurrentUser: async () => previewUser,
  discordListFriends: async (query) => {
    const needle = (query ?? "").trim().toLocaleLowerCase();
    if (needle === "") return previewFriends;
    return previewFriends.filter(
      (friend) =>
        friend.user.displayName.toLocaleLowerCase().includes(needle) ||
        friend.user.username.includes(needle),
    );
  },
  discordRefreshFriends: async () => previewFriends,
  discordSetFavorite: async (userId, favorite) => {
    previewFriends = previewFriends.map((friend) =>
      friend.user.id === userId ? { ...friend, isFavorite: favorite } : friend,
    );
  },
  discordSendText: async () => ({ messageId: crypto.randomUUID(), retryAfterSeconds: null }),
  sendDropToDiscordFriend: async (request) => ({
    sent: true,
    recipientId: request.recipientId,
    recipientDisplayName:
      previewFriends.find((friend) => friend.user.id === request.recipientId)?.user.displayName ??
      "Preview friend",
    messageId: crypto.randomUUID(),
    upload: null,
    errorCode: null,
    errorMessage: null,
  }),
  discordCapabilities: async () => ({
    friendsList: true,
    directTextMessages: true,
    directAttachments: false,
    messageHistory: false,
    presence: true,
  }),
  discordOpenMessage: async () => {},
  discordOpenSocialSettings: async () => {},
  discordSendHistory: async () => [],
  registerQuickDropShortcut: async () => {},
  onUploadProgress: async () => noop,
  onDiscordEvent: async () => noop,
  onPathsDropped: async () => noop,
};

/** Restores the preview's replaceable values, as a reload would; for tests. */
export function resetPreviewData(): void {
  previewSettings = initialPreviewSettings();
  previewHistory = initialPreviewHistory();
  previewFriends = initialPreviewFriends();
}

import { defaultSettings } from "./constants";
import type {
  AppSettings,
  DiscordFriend,
  DiscordSdkStatus,
  DiscordUser,
  Draft,
  HistoryItem,
} from "./models";

// Synthetic data of the browser preview. Nothing here is stored: a reload restores it all.

const MINUTE_MS = 60_000;
const loadedAt = Date.now();

function minutesFromLoad(minutes: number): string {
  return new Date(loadedAt + minutes * MINUTE_MS).toISOString();
}

export const SHARE_LINK_ORIGIN = "https://drop.tolvane.example";
export const PREVIEW_REMOTE_ID = "abcdefghijklmnop";

export function initialPreviewSettings(): AppSettings {
  return { ...defaultSettings };
}

export function initialPreviewHistory(): HistoryItem[] {
  return [
    {
      id: "demo-1",
      title: "api-response.json",
      service: "tolvane",
      legacyService: null,
      remoteId: PREVIEW_REMOTE_ID,
      objectKey: null,
      size: 18_420,
      mimeType: "application/json",
      createdAt: minutesFromLoad(-12),
      expiresAt: minutesFromLoad(1_380),
      deletedAt: null,
      status: "available",
    },
    {
      id: "demo-2",
      title: "frontend-debug.zip",
      service: "gofile",
      legacyService: null,
      remoteId: "synthetic-folder",
      objectKey: "synthetic-code",
      size: 4_864_320,
      mimeType: "application/zip",
      createdAt: minutesFromLoad(-1_560),
      expiresAt: minutesFromLoad(-120),
      deletedAt: null,
      status: "expired",
    },
  ];
}

const PREVIEW_LOG = [
  "[14:32:08] INFO  GET /api/projects/42 completed in 84 ms",
  "[14:32:09] WARN  cache miss for key project:42:members",
  "[14:32:09] INFO  webhook delivery failed, retry scheduled (1/3)",
  "[14:32:10] INFO  upstream response status: 200 OK",
].join("\n");

export function previewDraft(name = "server-error.log"): Draft {
  return {
    id: "demo-draft",
    kind: "text",
    title: name,
    entries: [
      { name, path: null, relativePath: null, size: 2_842, mimeType: "text/plain", isText: true },
    ],
    totalBytes: 2_842,
    textPreview: PREVIEW_LOG,
    imagePreviewDataUrl: null,
    preparedPath: null,
    truncatedPreview: false,
  };
}

export const previewUser: DiscordUser = {
  id: "9007199254740999",
  username: "parvela-preview",
  displayName: "Parvela preview",
  avatarUrl: null,
  isBot: false,
};

function previewFriend(
  id: string,
  firstName: string,
  presence: DiscordFriend["presence"],
  isFavorite: boolean,
): DiscordFriend {
  return {
    user: {
      id,
      username: `${firstName.toLowerCase()}-preview`,
      displayName: `${firstName} (preview)`,
      avatarUrl: null,
      isBot: false,
    },
    relationshipKind: "discord",
    presence,
    isFavorite,
  };
}

export function initialPreviewFriends(): DiscordFriend[] {
  return [
    previewFriend("100000000000000001", "Camille", "online", true),
    previewFriend("100000000000000002", "Jonas", "idle", false),
    previewFriend("100000000000000003", "Noor", "offline", false),
  ];
}

export const previewDiscordStatus: DiscordSdkStatus = {
  available: true,
  configured: true,
  buildMode: "dev-preview",
  sdkVersion: null,
  applicationIdConfigured: false,
  redirectUri: "http://127.0.0.1/callback",
  connectionState: "connected",
  message: "Synthetic friends are visible only in the browser development preview.",
  sessionSaved: true,
};

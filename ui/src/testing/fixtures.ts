import type {
  AppSettings,
  DiscordFriend,
  DiscordSdkStatus,
  DiscordSendHistoryItem,
} from "../desktop/models";

export const englishSettings: AppSettings = {
  locale: "en",
  theme: "dark",
  shortcut: "CommandOrControl+Alt+K",
  scannerEnabled: false,
  scanArchives: true,
  historyRetentionDays: 30,
  copyLinkAfterUpload: false,
};

export function status(
  connectionState: DiscordSdkStatus["connectionState"],
  sessionSaved = connectionState === "connected",
): DiscordSdkStatus {
  return {
    available: true,
    configured: true,
    buildMode: "test",
    sdkVersion: "1.0",
    applicationIdConfigured: true,
    redirectUri: "http://127.0.0.1/callback",
    connectionState,
    message: `state ${connectionState}`,
    sessionSaved,
  };
}

export function friend(id: string, displayName: string, isFavorite = false): DiscordFriend {
  return {
    user: { id, username: displayName.toLowerCase(), displayName, avatarUrl: null, isBot: false },
    relationshipKind: "discord",
    presence: "online",
    isFavorite,
  };
}

export function sendRecord(id: string): DiscordSendHistoryItem {
  return {
    id,
    uploadHistoryId: null,
    recipientId: "100000000000000001",
    recipientDisplayName: "Camille",
    contentKind: "text",
    displayName: "notes.txt",
    size: 12,
    uploadService: null,
    remoteId: null,
    status: "sent",
    messageId: "200000000000000001",
    createdAt: "2026-12-01T10:00:00.000Z",
    scanStatus: "clear",
    errorCode: null,
  };
}

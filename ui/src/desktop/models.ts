// The records the core and the page exchange, as JSON with camel-case keys. Every key is always
// present; an absent optional value is null. Times are RFC 3339 texts in UTC.

export type Locale = "fr" | "en";
export type ThemeSetting = "system" | "light" | "dark";
export type Screen = "new-drop" | "history" | "discord" | "settings";
export type WindowLabel = "main" | "quick-drop";

export interface AppSettings {
  locale: Locale;
  theme: ThemeSetting;
  shortcut: string;
  scannerEnabled: boolean;
  scanArchives: boolean;
  historyRetentionDays: number;
  copyLinkAfterUpload: boolean;
}

export type UploadServiceKind = "tolvane" | "gofile" | "legacy";
export type HistoryStatus = "available" | "expired" | "deleted" | "unknown";

export interface HistoryItem {
  id: string;
  title: string;
  service: UploadServiceKind;
  legacyService: string | null;
  remoteId: string;
  objectKey: string | null;
  size: number;
  mimeType: string;
  createdAt: string;
  expiresAt: string | null;
  deletedAt: string | null;
  status: HistoryStatus;
}

export interface DraftEntry {
  name: string;
  path: string | null;
  relativePath: string | null;
  size: number;
  mimeType: string;
  isText: boolean;
}

export type DraftKind = "text" | "file" | "folder" | "multiple";

export interface Draft {
  id: string;
  kind: DraftKind;
  title: string;
  entries: DraftEntry[];
  totalBytes: number;
  textPreview: string | null;
  imagePreviewDataUrl: string | null;
  preparedPath: string | null;
  truncatedPreview: boolean;
}

export type ScanSeverity = "low" | "medium" | "high" | "critical";

export interface ScanFinding {
  id: string;
  ruleId: string;
  severity: ScanSeverity;
  fileName: string;
  line: number | null;
  column: number | null;
  redactedMatch: string;
  message: string;
  canRedact: boolean;
}

export interface ScanResult {
  scannedFiles: number;
  skippedFiles: number;
  scannedBytes: number;
  findings: ScanFinding[];
  durationMs: number;
  limitations: string[];
}

export interface UploadRequest {
  draftId: string;
  title: string;
  description: string;
  ttlSeconds: number;
  acknowledgeFindings: boolean;
}

export interface UploadProgress {
  jobId: string;
  stage: string;
  bytesSent: number;
  totalBytes: number;
  message: string;
}

export interface UploadResult {
  historyId: string;
  service: UploadServiceKind;
  fallbackUsed: boolean;
  remoteId: string;
  shareUrl: string;
  expiresAt: string | null;
}

export type DiscordConnectionState =
  | "sdkUnavailable"
  | "disconnected"
  | "authorizing"
  | "connected"
  | "refreshing"
  | "rateLimited"
  | "error";

export interface DiscordSdkStatus {
  available: boolean;
  configured: boolean;
  buildMode: string;
  sdkVersion: string | null;
  applicationIdConfigured: boolean;
  redirectUri: string;
  connectionState: DiscordConnectionState;
  message: string;
  /** A session is kept in the keychain: connecting resumes it rather than signing in anew. */
  sessionSaved: boolean;
}

export interface DiscordUser {
  id: string;
  username: string;
  displayName: string;
  avatarUrl: string | null;
  isBot: boolean;
}

export type DiscordPresence = "online" | "idle" | "doNotDisturb" | "offline" | "unknown";

export interface DiscordFriend {
  user: DiscordUser;
  relationshipKind: "discord" | "game" | "discordAndGame";
  presence: DiscordPresence;
  isFavorite: boolean;
}

export interface DiscordCapabilities {
  friendsList: boolean;
  directTextMessages: boolean;
  directAttachments: boolean;
  messageHistory: boolean;
  presence: boolean;
}

export interface DiscordSendResult {
  messageId: string;
  retryAfterSeconds: number | null;
}

export interface SendDropToDiscordRequest {
  recipientId: string;
  note: string;
  userConfirmed: boolean;
  upload: UploadRequest;
}

export interface SendDropToDiscordOutcome {
  sent: boolean;
  recipientId: string;
  recipientDisplayName: string;
  messageId: string | null;
  upload: UploadResult | null;
  errorCode: string | null;
  errorMessage: string | null;
}

export interface DiscordSendHistoryItem {
  id: string;
  uploadHistoryId: string | null;
  recipientId: string;
  recipientDisplayName: string;
  contentKind: "text" | "file" | "folder" | "multiple";
  displayName: string;
  size: number;
  uploadService: UploadServiceKind | null;
  remoteId: string | null;
  status: "sent" | "uploaded-dm-failed" | "failed";
  messageId: string | null;
  createdAt: string;
  scanStatus: "clear" | "acknowledged";
  errorCode: string | null;
}

export interface BootstrapData {
  settings: AppSettings;
  history: HistoryItem[];
  discordSends: DiscordSendHistoryItem[];
}

/** An event as the shell delivers it to a listener. */
export interface ShellEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type Unlisten = () => void;

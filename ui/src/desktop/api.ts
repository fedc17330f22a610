import type {
  AppSettings,
  BootstrapData,
  DiscordCapabilities,
  DiscordFriend,
  DiscordSdkStatus,
  DiscordSendHistoryItem,
  DiscordSendResult,
  DiscordUser,
  Draft,
  HistoryItem,
  SendDropToDiscordOutcome,
  SendDropToDiscordRequest,
  ScanResult,
  ShellEvent,
  Unlisten,
  UploadProgress,
  UploadRequest,
  UploadResult,
} from "./models";

/** Everything a view may ask of the core, the shell and its events. */
export interface DesktopApi {
  bootstrap(): Promise<BootstrapData>;
  createDraftFromPaths(paths: string[]): Promise<Draft>;
  createDraftFromText(text: string, suggestedName?: string): Promise<Draft>;
  scanDraft(draftId: string): Promise<ScanResult>;
  redactDraft(draftId: string, findingIds: string[]): Promise<Draft>;
  startUpload(request: UploadRequest): Promise<UploadResult>;
  cancelUpload(jobId: string): Promise<void>;
  listHistory(): Promise<HistoryItem[]>;
  deleteRemote(historyId: string): Promise<void>;
  regenerateLink(historyId: string, ttlSeconds: number): Promise<UploadResult>;
  saveSettings(settings: AppSettings): Promise<AppSettings>;
  pickFiles(): Promise<string[]>;
  pickFolder(): Promise<string[]>;
  readClipboardText(): Promise<string>;
  writeClipboardText(text: string): Promise<void>;
  openExternal(url: string): Promise<void>;
  getWindowLabel(): Promise<string>;
  minimizeWindow(): Promise<void>;
  toggleMaximizeWindow(): Promise<void>;
  startWindowDragging(): Promise<void>;
  closeWindow(): Promise<void>;
  hideWindow(): Promise<void>;
  showQuickDrop(): Promise<void>;
  discordSdkStatus(): Promise<DiscordSdkStatus>;
  discordConnect(): Promise<DiscordSdkStatus>;
  discordDisconnect(): Promise<DiscordSdkStatus>;
  discordCurrentUser(): Promise<DiscordUser | null>;
  discordListFriends(query?: string): Promise<DiscordFriend[]>;
  discordRefreshFriends(): Promise<DiscordFriend[]>;
  discordSetFavorite(userId: string, favorite: boolean): Promise<void>;
  discordSendText(recipientId: string, content: string): Promise<DiscordSendResult>;
  sendDropToDiscordFriend(request: SendDropToDiscordRequest): Promise<SendDropToDiscordOutcome>;
  discordCapabilities(): Promise<DiscordCapabilities>;
  discordOpenMessage(messageId: string): Promise<void>;
  discordOpenSocialSettings(): Promise<void>;
  discordSendHistory(): Promise<DiscordSendHistoryItem[]>;
  registerQuickDropShortcut(shortcut: string, fallbackShortcut?: string | null): Promise<void>;
  onUploadProgress(handler: (progress: UploadProgress) => void): Promise<Unlisten>;
  onDiscordEvent(handler: (event: ShellEvent) => void): Promise<Unlisten>;
  onPathsDropped(handler: (paths: string[]) => void): Promise<Unlisten>;
}

/** The four core events after which the page reloads its Discord state. */
export const DISCORD_CHANGE_EVENTS = [
  "discord://connection-changed",
  "discord://friends-updated",
  "discord://presence-updated",
  "discord://current-user-updated",
] as const;

/** The shell's four file drag-and-drop notifications of the current window. */
export const DRAG_DROP_EVENTS = {
  enter: "parvela://drag-enter",
  over: "parvela://drag-over",
  drop: "parvela://drag-drop",
  leave: "parvela://drag-leave",
} as const;

import type { AppSettings } from "./models";

export const pageLimits = Object.freeze({
  defaultUploadBytes: 262_144_000,
  defaultPresignedTtlSeconds: 86_400,
  maxFolderEntries: 10_000,
  maxTextScanBytes: 10_485_760,
  maxPreviewTextBytes: 1_048_576,
  maxPreviewImageBytes: 26_214_400,
});

/** The Zuder Ovev shortcut a new installation starts with. */
export const DEFAULT_SHORTCUT = "CommandOrControl+Shift+Space";

/** The settings of a new installation, the same as the core's defaults. */
export const defaultSettings: Readonly<AppSettings> = Object.freeze({
  locale: "fr",
  theme: "system",
  shortcut: DEFAULT_SHORTCUT,
  scannerEnabled: true,
  scanArchives: false,
  historyRetentionDays: 90,
  copyLinkAfterUpload: true,
});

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

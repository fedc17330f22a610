import { create } from "zustand";
import { defaultSettings } from "../desktop/constants";
import { desktopApi } from "../desktop/desktopApi";
import { errorMessage } from "../lib/format";
import type {
  AppSettings,
  DiscordFriend,
  DiscordSdkStatus,
  DiscordSendHistoryItem,
  DiscordUser,
  Draft,
  HistoryItem,
  Locale,
  ScanResult,
  Screen,
  UploadProgress,
  UploadResult,
} from "../desktop/models";

export type ToastTone = "neutral" | "success" | "warning" | "danger";

export interface Toast {
  id: string;
  message: string;
  tone: ToastTone;
}

/** What the error banner shows; a DesktopError is one. */
export interface ErrorRecord {
  code: string;
  message: string;
  recoverable: boolean;
  context?: Record<string, unknown>;
}

export const TOAST_LIFETIME_MS = 5_000;

export { defaultSettings };

export interface AppState {
  initialized: boolean;
  screen: Screen;
  settings: AppSettings;
  history: HistoryItem[];
  discordSends: DiscordSendHistoryItem[];
  discordStatus: DiscordSdkStatus | null;
  discordUser: DiscordUser | null;
  discordFriends: DiscordFriend[];
  draft: Draft | null;
  scan: ScanResult | null;
  progress: UploadProgress | null;
  result: UploadResult | null;
  busy: boolean;
  error: ErrorRecord | null;
  toasts: Toast[];

  initialize(): Promise<void>;
  setScreen(screen: Screen): void;
  setSettings(settings: AppSettings): void;
  setHistory(history: HistoryItem[]): void;
  refreshDiscord(): Promise<void>;
  reloadShared(): Promise<void>;
  setDraft(draft: Draft | null): void;
  setScan(scan: ScanResult | null): void;
  setProgress(progress: UploadProgress | null): void;
  setResult(result: UploadResult | null): void;
  setBusy(busy: boolean): void;
  setError(error: ErrorRecord | null): void;
  addToast(message: string, tone?: ToastTone): void;
  dismissToast(id: string): void;
  resetDrop(): void;
}

/** The store's error normaliser: error records pass unchanged, anything else becomes "UNKNOWN". */
export function toErrorRecord(value: unknown): ErrorRecord {
  if (typeof value === "object" && value !== null && "message" in value && "code" in value) {
    return value as ErrorRecord;
  }
  const message = value instanceof Error ? value.message : String(value);
  return { code: "UNKNOWN", message, recoverable: true };
}

function setDocumentLanguage(locale: Locale): void {
  if (typeof document !== "undefined") document.documentElement.lang = locale;
}

/**
 * Where the user stands with Discord, the one reading of the status that every Discord control
 * shows. "interrupted" is a kept session that could not reach Discord: Connect resumes it, with
 * no browser. "failed" is a connection that failed with no session kept: Connect signs in anew.
 * "restoring" is a session on its way back (a kept one resuming, or one the connection lost that
 * the library is reconnecting): it ends by itself, and there is nothing to press meanwhile.
 */
export type DiscordPhase =
  | "unavailable"
  | "signedOut"
  | "authorizing"
  | "restoring"
  | "interrupted"
  | "failed"
  | "connected";

export function discordPhase(status: DiscordSdkStatus | null): DiscordPhase {
  switch (status?.connectionState) {
    case undefined:
    case "sdkUnavailable":
      return "unavailable";
    case "connected":
      return "connected";
    case "authorizing":
      return "authorizing";
    case "refreshing":
      return "restoring";
    case "error":
      return status.sessionSaved ? "interrupted" : "failed";
    case "disconnected":
      return status.sessionSaved ? "interrupted" : "signedOut";
    default:
      return "signedOut";
  }
}

function sameSettings(a: AppSettings, b: AppSettings): boolean {
  return (Object.keys(a) as (keyof AppSettings)[]).every((key) => a[key] === b[key]);
}

/** The one state container of a page. Each window loads its own page, so each has its own. */
export const appStore = create<AppState>()((set, get) => {
  // A second initialize while the first still waits for the core joins it, so a double mount
  // (React's strict mode) never loads the window twice.
  let initializing: Promise<void> | null = null;
  let reloading: Promise<void> | null = null;

  async function loadWindow(): Promise<void> {
    let settings: AppSettings;
    try {
      const data = await desktopApi.bootstrap();
      settings = data.settings;
      set({
        settings: data.settings,
        history: data.history,
        discordSends: data.discordSends,
        initialized: true,
      });
    } catch (error) {
      set({ initialized: true, error: toErrorRecord(error) });
      return;
    }
    await get().refreshDiscord();
    setDocumentLanguage(settings.locale);
  }

  // What the other window may have changed since this one last asked. A field this window changed
  // itself while the core answered keeps its own newer value; equal settings are left in place, so
  // nothing that shows them resets for nothing.
  async function reloadShared(): Promise<void> {
    const before = get();
    const update: Partial<AppState> = {};
    try {
      const { settings, history, discordSends } = await desktopApi.bootstrap();
      const now = get();
      if (now.settings === before.settings && !sameSettings(now.settings, settings)) {
        update.settings = settings;
      }
      if (now.history === before.history) update.history = history;
      if (now.discordSends === before.discordSends) update.discordSends = discordSends;
    } catch (error) {
      set({ error: toErrorRecord(error) });
      return;
    }
    set(update);
    if (update.settings) setDocumentLanguage(update.settings.locale);
    await get().refreshDiscord();
  }

  return {
    initialized: false,
    screen: "new-drop",
    settings: defaultSettings,
    history: [],
    discordSends: [],
    discordStatus: null,
    discordUser: null,
    discordFriends: [],
    draft: null,
    scan: null,
    progress: null,
    result: null,
    busy: false,
    error: null,
    toasts: [],

    initialize() {
      if (get().initialized) return Promise.resolve();
      initializing ??= loadWindow();
      return initializing;
    },
    setScreen: (screen) => set({ screen }),
    setSettings: (settings) => set({ settings }),
    setHistory: (history) => set({ history }),
    async refreshDiscord() {
      try {
        const status = await desktopApi.discordSdkStatus();
        const connected = status.connectionState === "connected";
        const [user, friends, sends] = await Promise.all([
          connected ? desktopApi.discordCurrentUser() : null,
          connected ? desktopApi.discordListFriends() : [],
          desktopApi.discordSendHistory(),
        ]);
        set({
          discordStatus: status,
          discordUser: user,
          discordFriends: friends,
          discordSends: sends,
        });
      } catch (error) {
        set({ error: toErrorRecord(error) });
      }
    },
    reloadShared() {
      if (!get().initialized) return Promise.resolve();
      reloading ??= reloadShared().finally(() => {
        reloading = null;
      });
      return reloading;
    },
    setDraft: (draft) => set({ draft, result: null, error: null }),
    setScan: (scan) => set({ scan }),
    setProgress: (progress) => set({ progress }),
    setResult: (result) => set({ result }),
    setBusy: (busy) => set({ busy }),
    setError: (error) => set({ error }),
    addToast(message, tone = "neutral") {
      const id = crypto.randomUUID();
      set((state) => ({ toasts: [...state.toasts, { id, message, tone }] }));
      setTimeout(() => get().dismissToast(id), TOAST_LIFETIME_MS);
    },
    dismissToast(id) {
      if (!get().toasts.some((toast) => toast.id === id)) return;
      set((state) => ({ toasts: state.toasts.filter((toast) => toast.id !== id) }));
    },
    resetDrop: () =>
      set({ draft: null, scan: null, progress: null, result: null, error: null, busy: false }),
  };
});

/** Shows a caught failure in the error banner under one of the page's codes. */
export function reportError(code: string, error: unknown): void {
  appStore.getState().setError({ code, message: errorMessage(error), recoverable: true });
}

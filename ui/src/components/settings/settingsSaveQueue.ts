import { desktopApi } from "../../desktop/desktopApi";
import type { AppSettings } from "../../desktop/models";
import { appStore, reportError } from "../../store/appStore";

/** Where the queue keeps the settings last applied to the page, outside rendering. */
export interface AppliedSettings {
  current: AppSettings;
}

export type SaveDone = (saved: boolean) => void;

export interface SettingsSaveQueue {
  /**
   * Applies `next` to the page at once and queues its save. `done` hears whether the save
   * stood. The promise settles once this save has ended; it never rejects.
   */
  apply(next: AppSettings, done?: SaveDone): Promise<void>;
}

// One chain for the whole page, not one per showing of the settings screen: steps queued before
// the user left the screen still run, and a change made after coming back must wait for them.
let tail: Promise<void> = Promise.resolve();

/** Settles once every settings change applied so far has been saved or refused. */
export function settingsSaved(): Promise<void> {
  return tail;
}

/** No change was applied since `settings`: the page, every showing of the screen, still shows it. */
function stillApplied(settings: AppSettings): boolean {
  return appStore.getState().settings === settings;
}

function setDocumentLanguage(settings: AppSettings): void {
  document.documentElement.lang = settings.locale;
}

/**
 * The settings page's saves: each change shows at once, then its shortcut registration and save
 * run after the one before has ended, in order. A refused save restores what was applied before
 * it, unless a later change was applied meanwhile; then the later change stands.
 */
export function createSettingsSaveQueue(
  applied: AppliedSettings,
  showDraft: (settings: AppSettings) => void,
): SettingsSaveQueue {
  function show(settings: AppSettings): void {
    applied.current = settings;
    showDraft(settings);
    appStore.getState().setSettings(settings);
  }

  async function save(previous: AppSettings, next: AppSettings): Promise<boolean> {
    const shortcutChanged = next.shortcut !== previous.shortcut;
    let registered = false;
    try {
      if (shortcutChanged) {
        await desktopApi.registerQuickDropShortcut(next.shortcut, previous.shortcut);
        registered = true;
      }
      const stored = await desktopApi.saveSettings(next);
      if (stillApplied(next)) show(stored);
      return true;
    } catch (error) {
      if (registered) {
        // Best effort: the core keeps whichever of the two it can install.
        await desktopApi
          .registerQuickDropShortcut(previous.shortcut, next.shortcut)
          .catch(() => undefined);
      }
      if (stillApplied(next)) {
        show(previous);
        setDocumentLanguage(previous);
      } else if (shortcutChanged && appStore.getState().settings.shortcut === next.shortcut) {
        // A later change carried the refused shortcut along; the core runs the previous one
        // again, so take the shortcut back in the later settings too, through the queue.
        apply({ ...appStore.getState().settings, shortcut: previous.shortcut });
      }
      reportError("SETTINGS_FAILED", error);
      return false;
    }
  }

  function apply(next: AppSettings, done?: SaveDone): Promise<void> {
    const previous = appStore.getState().settings;
    show(next);
    setDocumentLanguage(next);
    // A step never stops the queue: save() catches the core's refusals, and a failing
    // completion callback must not hold back the steps after it either.
    tail = tail
      .then(async () => {
        const saved = await save(previous, next);
        done?.(saved);
      })
      .catch(() => undefined);
    return tail;
  }

  return { apply };
}

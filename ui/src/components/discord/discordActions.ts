// The Discord screen's operations. Each reaches the core through desktopApi, keeps the shared
// draft state in the store and reports failures as the store's error with one of the page's
// codes; none is thrown to the caller.
import { pageLimits } from "../../desktop/constants";
import { desktopApi } from "../../desktop/desktopApi";
import type { DiscordFriend, Draft, SendDropToDiscordRequest } from "../../desktop/models";
import type { DictionaryKey } from "../../i18n/dictionary";
import { fillPlaceholder, translate } from "../../i18n/useI18n";
import { errorMessage } from "../../lib/format";
import { appStore } from "../../store/appStore";

function text(key: DictionaryKey): string {
  return translate(appStore.getState().settings.locale, key);
}

function fail(code: string, error: unknown): void {
  appStore.getState().setError({ code, message: errorMessage(error), recoverable: true });
}

/** Has the core make a draft, then scans it when the scanner is on. */
export async function prepareDiscordDraft(create: () => Promise<Draft>): Promise<void> {
  try {
    const draft = await create();
    const store = appStore.getState();
    store.setDraft(draft);
    // The previous draft's findings must never stand for this one, even when its scan fails.
    store.setScan(null);
    if (store.settings.scannerEnabled) {
      const scan = await desktopApi.scanDraft(draft.id);
      if (appStore.getState().draft?.id === draft.id) appStore.getState().setScan(scan);
    }
  } catch (error) {
    fail("DISCORD_DRAFT_FAILED", error);
  }
}

export function sendDropRequest(
  friend: DiscordFriend,
  draft: Draft,
  acknowledged: boolean,
): SendDropToDiscordRequest {
  return {
    recipientId: friend.user.id,
    note: "",
    userConfirmed: true,
    upload: {
      draftId: draft.id,
      title: draft.title,
      description: "",
      ttlSeconds: pageLimits.defaultPresignedTtlSeconds,
      acknowledgeFindings: acknowledged,
    },
  };
}

/**
 * Uploads the draft and sends its link to the friend. `onShareUrl` hears the link of an upload
 * made, also when the message then failed. True when the message was delivered.
 */
async function sendDraft(
  friend: DiscordFriend,
  draft: Draft,
  acknowledged: boolean,
  onShareUrl: (url: string) => void,
): Promise<boolean> {
  const outcome = await desktopApi.sendDropToDiscordFriend(
    sendDropRequest(friend, draft, acknowledged),
  );
  const store = appStore.getState();
  if (outcome.upload !== null) {
    onShareUrl(outcome.upload.shareUrl);
    if (outcome.upload.fallbackUsed) store.addToast(text("gofileFallbackUsed"), "warning");
  }
  appStore.getState().setHistory(await desktopApi.listHistory());
  if (!outcome.sent) {
    appStore.getState().setError({
      code: outcome.errorCode ?? "DISCORD_MESSAGE_FAILED",
      message: outcome.errorMessage ?? text("discordSendFailed"),
      recoverable: true,
    });
  }
  return outcome.sent;
}

/**
 * Sends the draft, when there is one, else the link, to the friend. True when the message was
 * delivered; the Discord state is then reloaded and a toast says so.
 */
export async function sendToDiscordFriend(
  friend: DiscordFriend,
  draft: Draft | null,
  link: string | null,
  acknowledged: boolean,
  onShareUrl: (url: string) => void,
): Promise<boolean> {
  const { setError, setProgress } = appStore.getState();
  setError(null);
  try {
    if (draft !== null) {
      if (!(await sendDraft(friend, draft, acknowledged, onShareUrl))) return false;
    } else {
      if (link === null) return false;
      await desktopApi.discordSendText(friend.user.id, link);
    }
    await appStore.getState().refreshDiscord();
    const sentText = text(draft !== null ? "discordFileSent" : "discordLinkSent");
    appStore
      .getState()
      .addToast(fillPlaceholder(sentText, "name", friend.user.displayName), "success");
    return true;
  } catch (error) {
    fail(draft !== null ? "DISCORD_FILE_SEND_FAILED" : "DISCORD_LINK_SEND_FAILED", error);
    return false;
  } finally {
    setProgress(null);
  }
}

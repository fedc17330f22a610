// The Discord screen's operations. Each reaches the core through desktopApi, keeps the shared
// draft state in the store and reports failures as the store's error with one of the page's
// codes; none is thrown to the caller.
import { desktopApi } from "../../desktop/desktopApi";
import type { DiscordFriend, Draft, SendDropToDiscordRequest } from "../../desktop/models";
import { currentText, fillPlaceholder } from "../../i18n/useI18n";
import { appStore, reportError } from "../../store/appStore";
import { reportUndelivered, reviewDraft, scanWhenEnabled, sendDrop } from "../drop/dropActions";
import { DEFAULT_LIFETIME_SECONDS, friendRequest, uploadRequest } from "../drop/dropModel";

/**
 * Has the core make a draft, then scans it when the scanner is on. `onNewDraft` runs as the draft
 * goes under review, before its scan.
 */
export async function prepareDiscordDraft(
  create: () => Promise<Draft>,
  onNewDraft?: () => void,
): Promise<void> {
  try {
    const draft = await create();
    reviewDraft(draft, onNewDraft);
    await scanWhenEnabled(draft);
  } catch (error) {
    reportError("DISCORD_DRAFT_FAILED", error);
  }
}

/** The send of a draft from this screen: under the draft's own name, with the default lifetime. */
export function sendDropRequest(
  friend: DiscordFriend,
  draft: Draft,
  acknowledged: boolean,
): SendDropToDiscordRequest {
  const fields = {
    title: "",
    description: "",
    lifetimeSeconds: DEFAULT_LIFETIME_SECONDS,
    acknowledged,
  };
  return friendRequest(friend.user.id, "", uploadRequest(draft, fields));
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
  const outcome = await sendDrop(sendDropRequest(friend, draft, acknowledged), ({ upload }) => {
    if (upload !== null) onShareUrl(upload.shareUrl);
  });
  reportUndelivered(outcome);
  return outcome.sent;
}

/** Sends the link as a plain message; the Discord state is reloaded whatever the answer. */
async function sendLink(friend: DiscordFriend, link: string): Promise<void> {
  try {
    await desktopApi.discordSendText(friend.user.id, link);
  } finally {
    await appStore.getState().refreshDiscord();
  }
}

/**
 * Sends the draft, when there is one, else the link, to the friend. Every attempt reloads the
 * Discord state, so the screens list what the core recorded of it. True when the message was
 * delivered; a toast then says so.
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
      await sendLink(friend, link);
    }
    const sentText = currentText(draft !== null ? "discordFileSent" : "discordLinkSent");
    appStore
      .getState()
      .addToast(fillPlaceholder(sentText, "name", friend.user.displayName), "success");
    return true;
  } catch (error) {
    reportError(draft !== null ? "DISCORD_FILE_SEND_FAILED" : "DISCORD_LINK_SEND_FAILED", error);
    return false;
  } finally {
    setProgress(null);
  }
}

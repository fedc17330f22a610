// The drop flow's operations, and the steps the Discord screen shares with them. Each reaches the
// core through desktopApi, keeps the shared drop state in the store and reports its outcome for
// the view's own state through callbacks. Every failure of an operation becomes the store's error
// with one of the page's codes; none is thrown to the caller.
import { desktopApi } from "../../desktop/desktopApi";
import type {
  Draft,
  SendDropToDiscordOutcome,
  SendDropToDiscordRequest,
  UploadRequest,
  UploadResult,
} from "../../desktop/models";
import { currentText } from "../../i18n/useI18n";
import { appStore, reportError } from "../../store/appStore";
import { friendRequest, ownProgress, retryMessage } from "./dropModel";

/**
 * Shows a scan only while its draft is still the one under review: operations may overlap, and
 * the findings of one draft must never stand for another's.
 */
function showScanOf(draft: Draft, scan: Awaited<ReturnType<typeof desktopApi.scanDraft>>): void {
  const store = appStore.getState();
  if (store.draft?.id === draft.id) store.setScan(scan);
}

/**
 * Puts a new draft under review. Its predecessor's scan goes with it: those findings must never
 * stand for this draft, even when its own scan fails.
 */
export function reviewDraft(draft: Draft, onNewDraft: () => void = () => {}): void {
  const store = appStore.getState();
  store.setDraft(draft);
  store.setScan(null);
  onNewDraft();
}

/** Scans a draft just put under review when the scanner is on; `onScanning` runs first. */
export async function scanWhenEnabled(draft: Draft, onScanning: () => void = () => {}) {
  if (!appStore.getState().settings.scannerEnabled) return;
  onScanning();
  showScanOf(draft, await desktopApi.scanDraft(draft.id));
}

/**
 * Runs one operation of the view: `busy` while it runs, a failure recorded under `code`. With
 * `endsProgress`, the progress record goes when it ends.
 */
async function operation(code: string, work: () => Promise<void>, endsProgress = false) {
  appStore.getState().setBusy(true);
  try {
    await work();
  } catch (error) {
    reportError(code, error);
  } finally {
    if (endsProgress) appStore.getState().setProgress(null);
    appStore.getState().setBusy(false);
  }
}

/**
 * A draft of a text file the page holds itself (dropped or picked in the browser preview), under
 * the file's name. Called as a draft routine's `create`, a failed read shows as a draft failure.
 */
export async function draftFromTextFile(file: File): Promise<Draft> {
  return desktopApi.createDraftFromText(await file.text(), file.name);
}

/** Has the core make a draft, then scans it when the scanner is on. */
export function prepareDraft(create: () => Promise<Draft>, onNewDraft: () => void) {
  return operation(
    "DRAFT_FAILED",
    async () => {
      appStore.getState().setError(null);
      appStore.getState().setResult(null);
      const draft = await create();
      reviewDraft(draft, onNewDraft);
      await scanWhenEnabled(draft, () =>
        appStore.getState().setProgress(ownProgress(draft, "scanning", currentText("scanning"))),
      );
    },
    true,
  );
}

/** Replaces the selected findings in a new draft and scans that one, whatever the setting. */
export function redactFindings(draft: Draft, findingIds: string[], onNewDraft: () => void) {
  return operation("REDACT_FAILED", async () => {
    const redacted = await desktopApi.redactDraft(draft.id, findingIds);
    reviewDraft(redacted, onNewDraft);
    showScanOf(redacted, await desktopApi.scanDraft(redacted.id));
  });
}

/**
 * Uploads the draft and shows its link. A link that exists stays shown: failing to copy it is a
 * copy failure, and the history is reloaded all the same.
 */
export function createLink(draft: Draft, request: UploadRequest, onCopied: () => void) {
  return operation(
    "UPLOAD_FAILED",
    async () => {
      appStore.getState().setError(null);
      appStore.getState().setProgress(ownProgress(draft, "uploading", currentText("uploading")));
      const result = await desktopApi.startUpload(request);
      appStore.getState().setResult(result);
      warnOfFallback(result);
      if (appStore.getState().settings.copyLinkAfterUpload) {
        try {
          await desktopApi.writeClipboardText(result.shareUrl);
          onCopied();
        } catch (error) {
          // The link exists and stays shown: saying the upload failed would be false.
          reportError("COPY_FAILED", error);
        }
      }
      appStore.getState().setHistory(await desktopApi.listHistory());
    },
    true,
  );
}

function warnOfFallback(upload: UploadResult | null): void {
  if (upload?.fallbackUsed)
    appStore.getState().addToast(currentText("gofileFallbackUsed"), "warning");
}

/**
 * Has the core upload the draft when needed and message the friend. `onOutcome` hears the
 * outcome first, also when the message failed. Whatever the end, the upload history and the
 * Discord state with its sends are then reloaded: the core records a message that did not go,
 * and an upload made before a refusal. Rejects with the core's error, else with a failed reload
 * of the upload history.
 */
export async function sendDrop(
  request: SendDropToDiscordRequest,
  onOutcome: (outcome: SendDropToDiscordOutcome) => void,
): Promise<SendDropToDiscordOutcome> {
  let outcome: SendDropToDiscordOutcome;
  try {
    outcome = await desktopApi.sendDropToDiscordFriend(request);
  } catch (error) {
    // The refusal is what the banner shows, not a failed reload after it.
    await reloadHistory().catch(() => undefined);
    await appStore.getState().refreshDiscord();
    throw error;
  }
  onOutcome(outcome);
  warnOfFallback(outcome.upload);
  await reloadHistory();
  await appStore.getState().refreshDiscord();
  return outcome;
}

async function reloadHistory(): Promise<void> {
  appStore.getState().setHistory(await desktopApi.listHistory());
}

/** Shows why a message to a friend did not go, when it did not. */
export function reportUndelivered(outcome: SendDropToDiscordOutcome): void {
  if (outcome.sent) return;
  appStore.getState().setError({
    code: outcome.errorCode ?? "DISCORD_MESSAGE_FAILED",
    message: outcome.errorMessage ?? currentText("discordSendFailed"),
    recoverable: true,
  });
}

/** Shares the draft with one friend; the core uploads it when needed and sends the message. */
export function sendToFriend(
  recipientId: string,
  note: string,
  request: UploadRequest,
  onOutcome: (outcome: SendDropToDiscordOutcome) => void,
) {
  return operation(
    "DISCORD_SEND_FAILED",
    async () => {
      appStore.getState().setError(null);
      const outcome = await sendDrop(friendRequest(recipientId, note, request), onOutcome);
      reportUndelivered(outcome);
    },
    true,
  );
}

/** Sends the link of an uploaded drop again as a plain message; success clears the banner. */
export function retryDirectMessage(
  outcome: SendDropToDiscordOutcome & { upload: UploadResult },
  title: string,
  onOutcome: (outcome: SendDropToDiscordOutcome) => void,
) {
  return operation("DISCORD_RETRY_FAILED", async () => {
    const message = retryMessage(title, appStore.getState().draft, outcome.upload.shareUrl);
    const answer = await desktopApi.discordSendText(outcome.recipientId, message);
    onOutcome({
      ...outcome,
      sent: true,
      messageId: answer.messageId,
      errorCode: null,
      errorMessage: null,
    });
    appStore.getState().setError(null);
  });
}

/** Puts a link on the clipboard; a failed write changes nothing and shows nothing. */
export async function copyLink(url: string, onCopied: () => void = () => {}): Promise<void> {
  try {
    await desktopApi.writeClipboardText(url);
  } catch {
    return;
  }
  onCopied();
  appStore.getState().addToast(currentText("copied"), "success");
}

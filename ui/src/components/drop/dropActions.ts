// The drop flow's operations. Each reaches the core through desktopApi, keeps the shared drop
// state in the store and reports its outcome for the view's own state through callbacks. Every
// failure becomes the store's error with one of the page's codes; none is thrown to the caller.
import { desktopApi } from "../../desktop/desktopApi";
import type {
  Draft,
  SendDropToDiscordOutcome,
  UploadRequest,
  UploadResult,
} from "../../desktop/models";
import type { DictionaryKey } from "../../i18n/dictionary";
import { translate } from "../../i18n/useI18n";
import { errorMessage } from "../../lib/format";
import { appStore } from "../../store/appStore";
import { ownProgress, retryMessage } from "./dropModel";

function text(key: DictionaryKey): string {
  return translate(appStore.getState().settings.locale, key);
}

function fail(code: string, error: unknown): void {
  appStore.getState().setError({ code, message: errorMessage(error), recoverable: true });
}

/**
 * Shows a scan only while its draft is still the one under review: operations may overlap, and
 * the findings of one draft must never stand for another's.
 */
function showScanOf(draft: Draft, scan: Awaited<ReturnType<typeof desktopApi.scanDraft>>): void {
  const store = appStore.getState();
  if (store.draft?.id === draft.id) store.setScan(scan);
}

/** Puts a new draft under review; its predecessor's scan goes with it. */
function reviewDraft(draft: Draft, onNewDraft: () => void): void {
  const store = appStore.getState();
  store.setDraft(draft);
  store.setScan(null);
  onNewDraft();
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
    fail(code, error);
  } finally {
    if (endsProgress) appStore.getState().setProgress(null);
    appStore.getState().setBusy(false);
  }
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
      if (appStore.getState().settings.scannerEnabled) {
        appStore.getState().setProgress(ownProgress(draft, "scanning", text("scanning")));
        showScanOf(draft, await desktopApi.scanDraft(draft.id));
      }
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
      appStore.getState().setProgress(ownProgress(draft, "uploading", text("uploading")));
      const result = await desktopApi.startUpload(request);
      appStore.getState().setResult(result);
      warnOfFallback(result);
      if (appStore.getState().settings.copyLinkAfterUpload) {
        try {
          await desktopApi.writeClipboardText(result.shareUrl);
          onCopied();
        } catch (error) {
          fail("COPY_FAILED", error);
        }
      }
      appStore.getState().setHistory(await desktopApi.listHistory());
    },
    true,
  );
}

function warnOfFallback(upload: UploadResult | null): void {
  if (upload?.fallbackUsed) appStore.getState().addToast(text("gofileFallbackUsed"), "warning");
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
      const outcome = await desktopApi.sendDropToDiscordFriend({
        recipientId,
        note,
        userConfirmed: true,
        upload: request,
      });
      onOutcome(outcome);
      warnOfFallback(outcome.upload);
      appStore.getState().setHistory(await desktopApi.listHistory());
      await appStore.getState().refreshDiscord();
      if (!outcome.sent) {
        appStore.getState().setError({
          code: outcome.errorCode ?? "DISCORD_MESSAGE_FAILED",
          message: outcome.errorMessage ?? text("discordSendFailed"),
          recoverable: true,
        });
      }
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
  appStore.getState().addToast(text("copied"), "success");
}

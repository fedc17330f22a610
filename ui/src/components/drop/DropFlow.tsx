import { useEffect, useRef, useState } from "react";
import { desktopApi } from "../../desktop/desktopApi";
import type { Draft, SendDropToDiscordOutcome } from "../../desktop/models";
import { appStore, reportError } from "../../store/appStore";
import {
  copyLink,
  createLink,
  draftFromTextFile,
  prepareDraft,
  redactFindings,
  retryDirectMessage,
  sendToFriend,
} from "./dropActions";
import { DEFAULT_LIFETIME_SECONDS, uploadRequest, type DropFields } from "./dropModel";
import { EmptyFace } from "./EmptyFace";
import { LinkFace } from "./LinkFace";
import { OutcomeFace } from "./OutcomeFace";
import { useChosenFriend } from "../friends/useChosenFriend";
import { ReviewFace } from "./ReviewFace";
import { useResetForEachDraft } from "./useResetForEachDraft";
import { useSubscription } from "./useSubscription";

const COPIED_MS = 2_000;

function ignore(): void {}

/**
 * Turns files, a folder or text into a share: draft, secret review, then a link or a message to a
 * Discord friend. `compact` is the Zuder Ovev window's form: no description and no paste box.
 */
export function DropFlow({ compact = false }: { compact?: boolean }) {
  const draft = appStore((state) => state.draft);
  const scan = appStore((state) => state.scan);
  const result = appStore((state) => state.result);
  const progress = appStore((state) => state.progress);
  const busy = appStore((state) => state.busy);
  const resetDrop = appStore((state) => state.resetDrop);

  const [typedText, setTypedText] = useState("");
  const [dragging, setDragging] = useState(false);
  const [fields, setFields] = useState<DropFields>(() => ({
    title: draft?.title ?? "",
    description: "",
    lifetimeSeconds: DEFAULT_LIFETIME_SECONDS,
    acknowledged: false,
  }));
  const [selected, setSelected] = useState<ReadonlySet<string>>(() => new Set());
  const [copied, setCopied] = useState(false);
  const [friend, setFriend] = useChosenFriend();
  const [outcome, setOutcome] = useState<SendDropToDiscordOutcome | null>(null);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const changeFields = (change: Partial<DropFields>) => setFields((old) => ({ ...old, ...change }));

  useResetForEachDraft(draft, clearReview);

  // The title follows each new draft; the rest of the form stays as the user left it.
  useEffect(() => {
    if (draft !== null) changeFields({ title: draft.title });
  }, [draft]);
  useEffect(() => () => clearTimeout(copiedTimer.current), []);

  function clearReview() {
    setSelected(new Set());
    changeFields({ acknowledged: false });
  }
  function prepare(create: () => Promise<Draft>) {
    return prepareDraft(create, () => {
      setOutcome(null);
      clearReview();
    });
  }

  useSubscription(desktopApi.onPathsDropped, (paths) => {
    setDragging(false);
    void prepare(() => desktopApi.createDraftFromPaths(paths));
  });
  useSubscription(desktopApi.onUploadProgress, (record) => appStore.getState().setProgress(record));

  async function pickFiles() {
    const paths = await desktopApi.pickFiles().catch(() => []);
    if (paths.length > 0) await prepare(() => desktopApi.createDraftFromPaths(paths));
  }
  async function pickFolder() {
    const [folder] = await desktopApi.pickFolder().catch(() => []);
    if (folder !== undefined) await prepare(() => desktopApi.createDraftFromPaths([folder]));
  }
  async function pasteClipboard() {
    let text: string;
    try {
      text = await desktopApi.readClipboardText();
    } catch (error) {
      reportError("CLIPBOARD_FAILED", error);
      return;
    }
    if (text.trim() !== "") await prepare(() => desktopApi.createDraftFromText(text));
  }

  // The compact form has no description field, so its shares carry none.
  const request = (current: Draft) =>
    uploadRequest(current, compact ? { ...fields, description: "" } : fields);

  function showCopied() {
    setCopied(true);
    clearTimeout(copiedTimer.current);
    copiedTimer.current = setTimeout(() => setCopied(false), COPIED_MS);
  }
  function startLink(current: Draft) {
    // A new link is not on the clipboard until a copy of it succeeds.
    clearTimeout(copiedTimer.current);
    setCopied(false);
    void createLink(current, request(current), () => setCopied(true));
  }

  if (outcome !== null) {
    const { upload } = outcome;
    return (
      <OutcomeFace
        compact={compact}
        outcome={outcome}
        busy={busy}
        onCopy={(url) => void copyLink(url)}
        onOpenMessage={(messageId) => void desktopApi.discordOpenMessage(messageId).catch(ignore)}
        onRetry={() => {
          if (upload !== null) {
            void retryDirectMessage({ ...outcome, upload }, fields.title, setOutcome);
          }
        }}
        onNewShare={() => {
          setOutcome(null);
          resetDrop();
        }}
      />
    );
  }

  if (result !== null) {
    return (
      <LinkFace
        compact={compact}
        result={result}
        draftTitle={draft?.title ?? ""}
        copied={copied}
        onCopy={() => void copyLink(result.shareUrl, showCopied)}
        onNewShare={resetDrop}
      />
    );
  }

  if (draft !== null) {
    return (
      <ReviewFace
        compact={compact}
        draft={draft}
        scan={scan}
        busy={busy}
        progress={progress}
        fields={fields}
        onFields={changeFields}
        selected={selected}
        onSelected={setSelected}
        friend={friend}
        onFriend={setFriend}
        onRemove={resetDrop}
        onRedact={() => void redactFindings(draft, [...selected], clearReview)}
        onCreateLink={() => startLink(draft)}
        onSend={() => {
          if (friend === null) return;
          const note = compact ? "" : fields.description.trim();
          void sendToFriend(friend.user.id, note, request(draft), setOutcome);
        }}
        onCancel={(jobId) => void desktopApi.cancelUpload(jobId).catch(ignore)}
      />
    );
  }

  return (
    <EmptyFace
      compact={compact}
      typedText={typedText}
      onTypedText={setTypedText}
      dragging={dragging}
      onDragging={setDragging}
      onText={(text) => void prepare(() => desktopApi.createDraftFromText(text))}
      onTextFile={(file) => void prepare(() => draftFromTextFile(file))}
      onClipboard={() => void pasteClipboard()}
      onFolder={() => void pickFolder()}
      onFiles={() => void pickFiles()}
    />
  );
}

import { Check, LoaderCircle, MessageCircle, ShieldCheck } from "../../icons";
import { useRef, useState } from "react";
import { desktopApi } from "../../desktop/desktopApi";
import type { DiscordFriend, Draft } from "../../desktop/models";
import { fillPlaceholder, useI18n } from "../../i18n/useI18n";
import { appStore } from "../../store/appStore";
import { BrandMark } from "../BrandMark";
import { Button } from "../Button";
import { PageHeader } from "../PageHeader";
import { draftFromTextFile } from "../drop/dropActions";
import { needsAcknowledgement } from "../drop/dropModel";
import { UploadProgressPanel } from "../drop/UploadProgressPanel";
import { useResetForEachDraft } from "../drop/useResetForEachDraft";
import { useSubscription } from "../drop/useSubscription";
import { DiscordPicker } from "../friends/DiscordPicker";
import { useChosenFriend } from "../friends/useChosenFriend";
import { prepareDiscordDraft, sendToDiscordFriend } from "./discordActions";
import { DiscordDraft } from "./DiscordDraft";
import { DiscordDropArea } from "./DiscordDropArea";
import { extractLink } from "./extractLink";
import { RecipientCard } from "./RecipientCard";

/** The Discord screen: pick one friend, then send a link, files or a folder after one press. */
export function DiscordPage() {
  const { t } = useI18n();
  const draft = appStore((state) => state.draft);
  const scan = appStore((state) => state.scan);
  const progress = appStore((state) => state.progress);
  const [linkText, setLinkText] = useState("");
  const [dragging, setDragging] = useState(false);
  const [preparing, setPreparing] = useState(false);
  const [sending, setSending] = useState(false);
  const [acknowledged, setAcknowledged] = useState(false);
  const [sent, setSent] = useState(false);
  // Counts the changes that make "sent" false: a send that ends after one of them speaks for
  // what was on screen before it, not for the friend, draft or link shown now.
  const sentTurn = useRef(0);
  function clearSent() {
    sentTurn.current += 1;
    setSent(false);
  }
  const [friend, setFriend] = useChosenFriend(clearSent);
  const link = extractLink(linkText);
  const serious = needsAcknowledgement(scan);

  useResetForEachDraft(draft, () => {
    setAcknowledged(false);
    clearSent();
  });

  async function prepare(create: () => Promise<Draft>) {
    setPreparing(true);
    appStore.getState().setError(null);
    clearSent();
    setLinkText("");
    setAcknowledged(false);
    // Ticked while the draft was on its way, the box spoke for the previous draft's findings.
    await prepareDiscordDraft(create, () => setAcknowledged(false));
    setPreparing(false);
  }

  function preparePaths(paths: string[]) {
    if (paths.length > 0) void prepare(() => desktopApi.createDraftFromPaths(paths));
  }

  async function pick(dialog: () => Promise<string[]>) {
    // A refused dialog is treated like a cancelled one.
    preparePaths(await dialog().catch(() => []));
  }

  function clearDraft() {
    const { setDraft, setScan, setProgress } = appStore.getState();
    setDraft(null);
    setScan(null);
    setProgress(null);
    setAcknowledged(false);
    clearSent();
  }

  async function send(recipient: DiscordFriend) {
    setSending(true);
    clearSent();
    const turn = sentTurn.current;
    const delivered = await sendToDiscordFriend(recipient, draft, link, acknowledged, setLinkText);
    if (sentTurn.current === turn) setSent(delivered);
    setSending(false);
  }

  useSubscription(desktopApi.onPathsDropped, (paths: string[]) => {
    setDragging(false);
    preparePaths(paths);
  });
  useSubscription(desktopApi.onUploadProgress, appStore.getState().setProgress);

  const blocked = draft !== null ? serious && !acknowledged : link === null;
  let sendIcon = <BrandMark width={16} height={16} />;
  let sendText = t("discordSelectFriend");
  if (sending) {
    sendIcon = <LoaderCircle size={16} className="spin" />;
    sendText = t("sending");
  } else if (sent) {
    sendIcon = <Check size={16} />;
    sendText = t("discordSent");
  } else if (friend !== null) {
    sendText = fillPlaceholder(t("sendToName"), "name", friend.user.displayName);
  }
  const invalidLink = linkText !== "" && link === null;

  return (
    <section className="page discord-page">
      <PageHeader
        eyebrow="Discord"
        title={t("discordFriends")}
        help={t("discordFriendsDescription")}
      />
      <div className="discord-workspace">
        <DiscordPicker
          mode="browse"
          selectedId={friend?.user.id ?? null}
          onSelect={(picked) => {
            setFriend(picked);
            clearSent();
          }}
        />
        <div className="discord-send-surface">
          <header>
            <MessageCircle size={18} />
            <h2>{t("discordSendContent")}</h2>
            <p>{t("discordSendContentHelp")}</p>
          </header>
          <RecipientCard friend={friend} />
          <DiscordDropArea
            dragging={dragging}
            onDragging={setDragging}
            preparing={preparing}
            onPickFiles={() => void pick(desktopApi.pickFiles)}
            onPickFolder={() => void pick(desktopApi.pickFolder)}
            onTextFile={(file) => void prepare(() => draftFromTextFile(file))}
            onLink={(dropped) => {
              if (dropped === null) {
                appStore.getState().addToast(t("discordInvalidContent"), "warning");
                return;
              }
              clearDraft();
              setLinkText(dropped);
            }}
          />
          {draft !== null ? (
            <DiscordDraft
              draft={draft}
              scan={scan}
              serious={serious}
              acknowledged={acknowledged}
              onAcknowledged={setAcknowledged}
              onRemove={clearDraft}
            />
          ) : (
            <label className="discord-link-input">
              {t("discordLink")}
              <input
                type="text"
                inputMode="url"
                spellCheck={false}
                placeholder="https://"
                aria-invalid={invalidLink}
                value={linkText}
                onChange={(event) => {
                  setLinkText(event.target.value);
                  clearSent();
                }}
              />
            </label>
          )}
          {!draft && invalidLink && <p className="discord-link-error">{t("discordInvalidLink")}</p>}
          {sending && progress?.stage === "uploading" && (
            <UploadProgressPanel progress={progress} />
          )}
          <footer className="discord-send-footer">
            <p>
              <ShieldCheck size={16} />
              {t("discordExplicitSend")}
            </p>
            <Button
              type="button"
              variant="accent"
              icon={sendIcon}
              disabled={friend === null || sending || preparing || blocked}
              onClick={() => friend !== null && void send(friend)}
            >
              <span className="button__label" title={sendText}>
                {sendText}
              </span>
            </Button>
          </footer>
        </div>
      </div>
    </section>
  );
}

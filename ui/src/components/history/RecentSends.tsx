import { MessageCircle } from "../../icons";
import { desktopApi } from "../../desktop/desktopApi";
import type { DiscordSendHistoryItem } from "../../desktop/models";
import { fillPlaceholder, useI18n } from "../../i18n/useI18n";
import { formatDateTime } from "../../lib/format";
import { IconButton } from "../IconButton";
import { sendBadge } from "./historyLabels";
import { StatusBadge } from "./StatusBadge";

/** How many of the newest Discord sends the history screen lists. */
export const RECENT_SENDS_SHOWN = 8;

/** The newest direct messages sent to friends; a delivered one can be opened in Discord. */
export function RecentSends({ sends }: { sends: readonly DiscordSendHistoryItem[] }) {
  const { t, locale } = useI18n();
  return (
    <section className="discord-history">
      <header>
        <MessageCircle size={16} />
        <strong>{t("discordRecentSends")}</strong>
      </header>
      <div className="discord-history-list">
        {sends.slice(0, RECENT_SENDS_SHOWN).map((send) => {
          const badge = sendBadge(send.status);
          const { messageId } = send;
          return (
            <div key={send.id} className="discord-history-row">
              <div>
                <strong>{send.displayName}</strong>
                <small>
                  {fillPlaceholder(t("discordSentRecipient"), "name", send.recipientDisplayName)}
                  {" · "}
                  {formatDateTime(send.createdAt, locale)}
                </small>
              </div>
              <StatusBadge status={badge.status} text={t(badge.key)} />
              {messageId === null ? (
                <span />
              ) : (
                <IconButton
                  label={t("discordOpenMessage")}
                  // Opening is best effort: its outcome is never shown.
                  onClick={() => void desktopApi.discordOpenMessage(messageId).catch(() => {})}
                >
                  <MessageCircle size={15} />
                </IconButton>
              )}
            </div>
          );
        })}
      </div>
    </section>
  );
}

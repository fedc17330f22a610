import { Check, Copy, RotateCcw, TriangleAlert } from "../../icons";
import type { SendDropToDiscordOutcome } from "../../desktop/models";
import { fillPlaceholder, useI18n } from "../../i18n/useI18n";
import { modifiedClass } from "../../lib/modifiedClass";
import { BrandMark } from "../BrandMark";
import { Button } from "../Button";
import { ShareLink } from "./ShareLink";

interface OutcomeFaceProps {
  compact: boolean;
  outcome: SendDropToDiscordOutcome;
  busy: boolean;
  onCopy: (url: string) => void;
  onOpenMessage: (messageId: string) => void;
  onRetry: () => void;
  onNewShare: () => void;
}

/** The face after a send to a friend: delivered, or uploaded with the message still to retry. */
export function OutcomeFace(props: OutcomeFaceProps) {
  const { compact, outcome, busy } = props;
  const { t } = useI18n();
  const { sent, upload, messageId } = outcome;
  return (
    <section className={modifiedClass("drop-success", "compact", compact)}>
      <div className="success-icon" data-failed={!sent}>
        {sent ? <Check size={28} /> : <TriangleAlert size={28} />}
      </div>
      <div>
        <p className="eyebrow">Discord</p>
        <h2>
          {sent
            ? fillPlaceholder(t("discordSentTo"), "name", outcome.recipientDisplayName)
            : t("discordUploadDmFailed")}
        </h2>
      </div>
      {upload !== null && (
        <ShareLink url={upload.shareUrl} onCopy={() => props.onCopy(upload.shareUrl)} />
      )}
      {!sent && outcome.errorMessage !== null && (
        <p className="warning-inline">
          <TriangleAlert size={15} />
          {outcome.errorMessage}
        </p>
      )}
      <div className="action-row">
        {messageId !== null && (
          <Button type="button" variant="accent" onClick={() => props.onOpenMessage(messageId)}>
            {t("discordOpenMessage")}
          </Button>
        )}
        {!sent && upload !== null && (
          <Button
            type="button"
            variant="accent"
            icon={<BrandMark width={16} height={16} />}
            disabled={busy}
            onClick={props.onRetry}
          >
            {t("discordRetryDm")}
          </Button>
        )}
        {upload !== null && (
          <Button
            type="button"
            icon={<Copy size={16} />}
            onClick={() => props.onCopy(upload.shareUrl)}
          >
            {t("copyLink")}
          </Button>
        )}
        <Button type="button" icon={<RotateCcw size={16} />} onClick={props.onNewShare}>
          {t("newShare")}
        </Button>
      </div>
    </section>
  );
}

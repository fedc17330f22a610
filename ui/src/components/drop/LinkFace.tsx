import { Check, Copy, RotateCcw, TriangleAlert } from "../../icons";
import type { UploadResult } from "../../desktop/models";
import { useI18n } from "../../i18n/useI18n";
import { modifiedClass } from "../../lib/modifiedClass";
import { formatDateTime } from "../../lib/format";
import { Button } from "../Button";
import { ShareLink } from "./ShareLink";

interface LinkFaceProps {
  compact: boolean;
  result: UploadResult;
  /** The title of the draft as the core named it, not as edited. */
  draftTitle: string;
  copied: boolean;
  onCopy: () => void;
  onNewShare: () => void;
}

/** The face of a link just made: copy it, drag it out, or start a new share. */
export function LinkFace({
  compact,
  result,
  draftTitle,
  copied,
  onCopy,
  onNewShare,
}: LinkFaceProps) {
  const { t, locale } = useI18n();
  return (
    <section className={modifiedClass("drop-success", "compact", compact)}>
      <div className="success-icon">
        <Check size={28} />
      </div>
      <div>
        <p className="eyebrow">{t("uploaded")}</p>
        <h2>{draftTitle}</h2>
      </div>
      <ShareLink url={result.shareUrl} copied={copied} onCopy={onCopy} />
      {result.expiresAt !== null && (
        <p className="muted">
          {t("expiration")} · {formatDateTime(result.expiresAt, locale)}
        </p>
      )}
      <p className="warning-inline">
        <TriangleAlert size={15} />
        {t("bearerWarning")}
      </p>
      <div className="action-row">
        <Button
          type="button"
          variant="accent"
          icon={copied ? <Check size={16} /> : <Copy size={16} />}
          onClick={onCopy}
        >
          {t(copied ? "copied" : "copyLink")}
        </Button>
        <Button type="button" icon={<RotateCcw size={16} />} onClick={onNewShare}>
          {t("newShare")}
        </Button>
      </div>
    </section>
  );
}

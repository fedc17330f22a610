import { Archive, CircleCheck, File, TriangleAlert, X } from "lucide-react";
import type { Draft, ScanResult } from "../../desktop/models";
import { fillPlaceholder, useI18n } from "../../i18n/useI18n";
import { formatBytes } from "../../lib/format";

interface DiscordDraftProps {
  draft: Draft;
  scan: ScanResult | null;
  /** High or critical findings need the acknowledgement box. */
  serious: boolean;
  acknowledged: boolean;
  onAcknowledged: (acknowledged: boolean) => void;
  onRemove: () => void;
}

/** The draft that a send would upload: what it holds, what the scanner found, and where it goes. */
export function DiscordDraft(props: DiscordDraftProps) {
  const { draft, scan, serious } = props;
  const { t, locale } = useI18n();
  const count = draft.entries.length;
  const several = draft.kind === "folder" || draft.kind === "multiple";
  const findings = scan?.findings.length ?? 0;
  return (
    <div className="discord-draft">
      <div className="draft-card">
        <div className="draft-card__icon">
          {several ? <Archive size={20} /> : <File size={20} />}
        </div>
        <div className="draft-card__body">
          <strong>{draft.title}</strong>
          <small>
            {count} {t(count > 1 ? "items" : "item")} · {formatBytes(draft.totalBytes, locale)}
          </small>
        </div>
        <button type="button" aria-label={t("remove")} onClick={props.onRemove}>
          <X size={16} />
        </button>
      </div>
      {scan !== null && findings === 0 && (
        <div className="scan-state scan-state--clear">
          <CircleCheck size={16} />
          {t("scanClear")}
        </div>
      )}
      {findings > 0 && (
        <div className="warning-inline discord-findings">
          <TriangleAlert size={16} />
          {fillPlaceholder(t("discordFindings"), "count", String(findings))}
        </div>
      )}
      {serious && (
        <label className="acknowledge">
          <input
            type="checkbox"
            checked={props.acknowledged}
            onChange={(event) => props.onAcknowledged(event.target.checked)}
          />
          {t("acknowledge")}
        </label>
      )}
      <label className="discord-link-input">
        {t("uploadService")}
        <input type="text" readOnly value="Tolvane Drop" />
      </label>
    </div>
  );
}

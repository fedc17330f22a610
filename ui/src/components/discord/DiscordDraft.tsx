import type { Draft, ScanResult } from "../../desktop/models";
import { fillPlaceholder, useI18n } from "../../i18n/useI18n";
import { Archive, File, TriangleAlert } from "../../icons";
import { DraftCard } from "../drop/DraftCard";
import { AcknowledgeBox, ScanClearNote } from "../drop/ScanNotes";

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
  const { t } = useI18n();
  const several = draft.kind === "folder" || draft.kind === "multiple";
  const findings = scan?.findings.length ?? 0;
  return (
    <div className="discord-draft">
      <DraftCard
        draft={draft}
        icon={several ? <Archive size={20} /> : <File size={20} />}
        onRemove={props.onRemove}
      />
      {scan !== null && findings === 0 && <ScanClearNote />}
      {findings > 0 && (
        <div className="warning-inline discord-findings">
          <TriangleAlert size={16} />
          {fillPlaceholder(t("discordFindings"), "count", String(findings))}
        </div>
      )}
      {serious && <AcknowledgeBox checked={props.acknowledged} onChange={props.onAcknowledged} />}
      <label className="discord-link-input">
        {t("uploadService")}
        <input type="text" readOnly value="Tolvane Drop" />
      </label>
    </div>
  );
}

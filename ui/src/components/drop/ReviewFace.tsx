import { LoaderCircle } from "../../icons";
import type { DiscordFriend, Draft, ScanResult, UploadProgress } from "../../desktop/models";
import { useI18n } from "../../i18n/useI18n";
import { modifiedClass } from "../../lib/modifiedClass";
import { DiscordPicker } from "../friends/DiscordPicker";
import { DraftCard } from "./DraftCard";
import { DropForm } from "./DropForm";
import { needsAcknowledgement, previewText, type DropFields } from "./dropModel";
import { FindingsPanel } from "./FindingsPanel";
import { ReviewFooter } from "./ReviewFooter";
import { ScanClearNote } from "./ScanNotes";
import { UploadProgressPanel } from "./UploadProgressPanel";

export interface ReviewFaceProps {
  compact: boolean;
  draft: Draft;
  scan: ScanResult | null;
  busy: boolean;
  progress: UploadProgress | null;
  fields: DropFields;
  onFields: (change: Partial<DropFields>) => void;
  selected: ReadonlySet<string>;
  onSelected: (selected: Set<string>) => void;
  friend: DiscordFriend | null;
  onFriend: (friend: DiscordFriend) => void;
  onRemove: () => void;
  onRedact: () => void;
  onCreateLink: () => void;
  onSend: () => void;
  onCancel: (jobId: string) => void;
}

/** The face of a draft under review: preview, scan, recipient, form and the ways to share. */
export function ReviewFace(props: ReviewFaceProps) {
  const { compact, draft, scan, busy, progress, fields } = props;
  const { t } = useI18n();
  const preview = previewText(draft, compact);
  const stage = busy ? progress?.stage : undefined;
  const acknowledgementNeeded = needsAcknowledgement(scan);
  const findings = scan?.findings ?? [];

  return (
    <section className={modifiedClass("drop-review", "compact", compact)}>
      <DraftCard draft={draft} onRemove={props.onRemove} />
      {preview !== null && (
        <pre className="text-preview">
          <code>{preview}</code>
        </pre>
      )}
      {stage === "scanning" && (
        <div className="scan-state">
          <LoaderCircle size={16} className="spin" />
          {t("scanning")}
        </div>
      )}
      {scan !== null && findings.length === 0 && <ScanClearNote />}
      {findings.length > 0 && (
        <FindingsPanel
          findings={findings}
          selected={props.selected}
          onSelected={props.onSelected}
          onRedact={props.onRedact}
          acknowledgementNeeded={acknowledgementNeeded}
          acknowledged={fields.acknowledged}
          onAcknowledged={(acknowledged) => props.onFields({ acknowledged })}
        />
      )}
      <DiscordPicker
        selectedId={props.friend?.user.id ?? null}
        onSelect={props.onFriend}
        compact={compact}
      />
      <DropForm compact={compact} fields={fields} onFields={props.onFields} />
      {stage === "uploading" && progress !== null && <UploadProgressPanel progress={progress} />}
      <ReviewFooter
        busy={busy}
        uploading={stage === "uploading" ? progress : null}
        blocked={acknowledgementNeeded && !fields.acknowledged}
        friend={props.friend}
        onCreateLink={props.onCreateLink}
        onSend={props.onSend}
        onCancel={props.onCancel}
      />
    </section>
  );
}

import { Trash2, TriangleAlert } from "../../icons";
import type { ScanFinding } from "../../desktop/models";
import { useI18n } from "../../i18n/useI18n";
import { Button } from "../Button";
import { FindingRow } from "./FindingRow";
import { AcknowledgeBox } from "./ScanNotes";

interface FindingsPanelProps {
  findings: ScanFinding[];
  selected: ReadonlySet<string>;
  onSelected: (selected: Set<string>) => void;
  onRedact: () => void;
  /** Whether the acknowledgement checkbox shows. */
  acknowledgementNeeded: boolean;
  acknowledged: boolean;
  onAcknowledged: (acknowledged: boolean) => void;
}

/** The scan's findings in the order received, with redaction and the acknowledgement. */
export function FindingsPanel(props: FindingsPanelProps) {
  const { findings, selected } = props;
  const { t } = useI18n();
  function toggle(id: string, checked: boolean) {
    const next = new Set(selected);
    if (checked) next.add(id);
    else next.delete(id);
    props.onSelected(next);
  }
  return (
    <div className="findings-panel">
      <div className="findings-panel__title">
        <TriangleAlert size={16} />
        <strong>{t("findings")}</strong>
        <span>{findings.length}</span>
      </div>
      <div className="findings-list">
        {findings.map((finding) => (
          <FindingRow
            key={finding.id}
            finding={finding}
            selected={selected.has(finding.id)}
            onChange={(checked) => toggle(finding.id, checked)}
          />
        ))}
      </div>
      <Button
        type="button"
        size="sm"
        icon={<Trash2 size={14} />}
        disabled={selected.size === 0}
        onClick={props.onRedact}
      >
        {t("redact")}
      </Button>
      {props.acknowledgementNeeded && (
        <AcknowledgeBox checked={props.acknowledged} onChange={props.onAcknowledged} />
      )}
    </div>
  );
}

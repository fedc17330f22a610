import type { ScanFinding } from "../../desktop/models";

interface FindingRowProps {
  finding: ScanFinding;
  selected: boolean;
  onChange: (checked: boolean) => void;
}

/** One scan finding; checking it selects it for redaction when it can be redacted. */
export function FindingRow({ finding, selected, onChange }: FindingRowProps) {
  const where = finding.line ? `${finding.fileName}:${finding.line}` : finding.fileName;
  return (
    <label className="finding-row" data-severity={finding.severity}>
      <input
        type="checkbox"
        checked={selected}
        disabled={!finding.canRedact}
        onChange={(event) => onChange(event.target.checked)}
      />
      <span className="finding-row__badge">{finding.severity}</span>
      <span className="finding-row__body">
        <strong>{finding.ruleId}</strong>
        <small>
          {where} · <code>{finding.redactedMatch}</code>
        </small>
      </span>
    </label>
  );
}

import { useI18n } from "../../i18n/useI18n";
import { CircleCheck } from "../../icons";

/** Says that the scan of the draft found nothing. */
export function ScanClearNote() {
  const { t } = useI18n();
  return (
    <div className="scan-state scan-state--clear">
      <CircleCheck size={16} />
      {t("scanClear")}
    </div>
  );
}

/** The box by which the user confirms having reviewed the findings before anything is shared. */
export function AcknowledgeBox({
  checked,
  onChange,
}: {
  checked: boolean;
  onChange: (checked: boolean) => void;
}) {
  const { t } = useI18n();
  return (
    <label className="acknowledge">
      <input
        type="checkbox"
        checked={checked}
        onChange={(event) => onChange(event.target.checked)}
      />
      {t("acknowledge")}
    </label>
  );
}

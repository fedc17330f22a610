import { useI18n } from "../../i18n/useI18n";
import {
  DESCRIPTION_MAX_LENGTH,
  LIFETIME_CHOICES,
  TITLE_MAX_LENGTH,
  type DropFields,
} from "./dropModel";

interface DropFormProps {
  compact: boolean;
  fields: DropFields;
  onFields: (change: Partial<DropFields>) => void;
}

/** Name, description and lifetime of the share; the upload service is fixed. */
export function DropForm({ compact, fields, onFields }: DropFormProps) {
  const { t } = useI18n();
  return (
    <div className="drop-form">
      <label>
        {t("title")}
        <input
          type="text"
          value={fields.title}
          maxLength={TITLE_MAX_LENGTH}
          onChange={(event) => onFields({ title: event.target.value })}
        />
      </label>
      {!compact && (
        <label>
          {t("description")}
          <textarea
            value={fields.description}
            maxLength={DESCRIPTION_MAX_LENGTH}
            onChange={(event) => onFields({ description: event.target.value })}
          />
        </label>
      )}
      <div className="form-grid">
        <label>
          {t("uploadService")}
          <input type="text" value="Tolvane Drop" readOnly />
        </label>
        <label>
          {t("expiration")}
          <select
            value={fields.lifetimeSeconds}
            onChange={(event) => onFields({ lifetimeSeconds: Number(event.target.value) })}
          >
            {LIFETIME_CHOICES.map((choice) => (
              <option key={choice.seconds} value={choice.seconds}>
                {"key" in choice ? t(choice.key) : choice.literal}
              </option>
            ))}
          </select>
        </label>
      </div>
    </div>
  );
}

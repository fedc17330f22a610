import { X } from "../../icons";
import type { ReactNode } from "react";
import type { Draft } from "../../desktop/models";
import { useI18n } from "../../i18n/useI18n";
import { formatBytes } from "../../lib/format";
import { DraftIcon } from "./DraftIcon";

interface DraftCardProps {
  draft: Draft;
  /** The one for the draft's kind by default. */
  icon?: ReactNode;
  onRemove: () => void;
}

/** A draft's icon, title, entry count and size, with the button that removes it. */
export function DraftCard({ draft, icon = <DraftIcon draft={draft} />, onRemove }: DraftCardProps) {
  const { t, locale } = useI18n();
  const count = draft.entries.length;
  return (
    <div className="draft-card">
      <div className="draft-card__icon">{icon}</div>
      <div className="draft-card__body">
        <strong>{draft.title}</strong>
        <small>
          {count} {t(count > 1 ? "items" : "item")} · {formatBytes(draft.totalBytes, locale)}
        </small>
      </div>
      <button type="button" aria-label={t("remove")} onClick={onRemove}>
        <X size={16} />
      </button>
    </div>
  );
}

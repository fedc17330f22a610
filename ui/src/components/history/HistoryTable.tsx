import { Archive, Copy, Ellipsis, FileCode2, RefreshCw, Trash2 } from "../../icons";
import type { HistoryItem } from "../../desktop/models";
import { useI18n } from "../../i18n/useI18n";
import { formatBytes, formatDateTime } from "../../lib/format";
import { IconButton } from "../IconButton";
import { historyStatusKey, offersRemoteActions, serviceLabel } from "./historyLabels";
import { StatusBadge } from "./StatusBadge";

interface HistoryTableProps {
  items: readonly HistoryItem[];
  onRegenerate: (item: HistoryItem) => void;
  onDelete: (item: HistoryItem) => void;
}

/** The uploads as a six-column table; live rows offer a new link and remote deletion. */
export function HistoryTable({ items, onRegenerate, onDelete }: HistoryTableProps) {
  const { t, locale } = useI18n();
  return (
    <div className="history-table" role="table" aria-label={t("history")}>
      <div className="history-row history-row--header" role="row">
        <span role="columnheader">{t("title")}</span>
        <span role="columnheader">{t("uploadService")}</span>
        <span role="columnheader">{t("size")}</span>
        <span role="columnheader">{t("created")}</span>
        <span role="columnheader">{t("status")}</span>
        <span role="columnheader" />
      </div>
      {items.map((item) => (
        <div key={item.id} className="history-row" role="row">
          <div className="history-name" role="cell">
            {item.mimeType === "application/zip" ? <Archive size={17} /> : <FileCode2 size={17} />}
            <div>
              <strong>{item.title}</strong>
              <small>{item.mimeType}</small>
            </div>
          </div>
          <span role="cell">{serviceLabel(item, t("legacyUpload"))}</span>
          <span role="cell">{formatBytes(item.size, locale)}</span>
          <span role="cell">{formatDateTime(item.createdAt, locale)}</span>
          <span role="cell">
            <StatusBadge status={item.status} text={t(historyStatusKey(item.status))} />
          </span>
          <div className="history-actions" role="cell">
            {offersRemoteActions(item) && (
              <>
                <IconButton label={t("regenerate")} onClick={() => onRegenerate(item)}>
                  {item.service === "tolvane" ? <RefreshCw size={16} /> : <Copy size={16} />}
                </IconButton>
                <IconButton label={t("deleteRemote")} onClick={() => onDelete(item)}>
                  <Trash2 size={16} />
                </IconButton>
              </>
            )}
            {/* Reserved for further row actions; it offers none yet. */}
            <button type="button" aria-label={t("moreActions")}>
              <Ellipsis size={16} />
            </button>
          </div>
        </div>
      ))}
    </div>
  );
}

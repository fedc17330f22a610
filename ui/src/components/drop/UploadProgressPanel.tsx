import type { UploadProgress } from "../../desktop/models";
import { useI18n } from "../../i18n/useI18n";
import { formatBytes } from "../../lib/format";
import { progressFigures } from "./dropModel";

/** The running upload: percentage, bar and byte counts. */
export function UploadProgressPanel({ progress }: { progress: UploadProgress }) {
  const { t, locale } = useI18n();
  const { percent, barWidth } = progressFigures(progress);
  return (
    <div className="upload-progress" role="status">
      <div>
        <span>{t("uploading")}</span>
        <span>{percent}%</span>
      </div>
      <div className="progress-track">
        <span style={{ width: `${barWidth}%` }} />
      </div>
      <small>
        {formatBytes(progress.bytesSent, locale)} / {formatBytes(progress.totalBytes, locale)}
      </small>
    </div>
  );
}

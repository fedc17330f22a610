import { CircleAlert, X } from "../icons";
import { useI18n } from "../i18n/useI18n";
import { appStore } from "../store/appStore";
import { IconButton } from "./IconButton";

/** The store's current error: its message only, never its code. */
export function ErrorBanner() {
  const { t } = useI18n();
  const error = appStore((state) => state.error);
  const setError = appStore((state) => state.setError);
  if (error === null) return null;
  return (
    <div className="error-banner" role="alert">
      <CircleAlert size={17} />
      <div>
        <strong>{t("errorTitle")}</strong>
        <p>{error.message}</p>
      </div>
      <IconButton label={t("close")} onClick={() => setError(null)}>
        <X size={15} />
      </IconButton>
    </div>
  );
}

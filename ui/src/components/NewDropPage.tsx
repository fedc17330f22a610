import { useI18n } from "../i18n/useI18n";
import { DropFlow } from "./drop/DropFlow";

/** The main window's "new drop" screen: its header above the drop flow. */
export function NewDropPage() {
  const { t } = useI18n();
  return (
    <section className="page">
      <header className="page-header">
        <div>
          <p className="eyebrow">{t("quickShare")}</p>
          <h1>{t("newDrop")}</h1>
          <p>{t("dropHint")}</p>
        </div>
      </header>
      <DropFlow />
    </section>
  );
}

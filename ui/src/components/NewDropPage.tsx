import { useI18n } from "../i18n/useI18n";
import { DropFlow } from "./drop/DropFlow";
import { PageHeader } from "./PageHeader";

/** The main window's "new drop" screen: its header above the drop flow. */
export function NewDropPage() {
  const { t } = useI18n();
  return (
    <section className="page">
      <PageHeader eyebrow={t("quickShare")} title={t("newDrop")} help={t("dropHint")} />
      <DropFlow />
    </section>
  );
}

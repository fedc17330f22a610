import { useI18n } from "../i18n/useI18n";

/** Shown only in the browser preview, where every answer is synthetic. */
export function DemoRibbon() {
  const { t } = useI18n();
  return <div className="demo-ribbon">{t("demoMode")}</div>;
}

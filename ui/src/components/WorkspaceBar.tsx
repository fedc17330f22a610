import { Plus } from "../icons";
import { useI18n } from "../i18n/useI18n";
import { appStore } from "../store/appStore";

export function WorkspaceBar() {
  const { t } = useI18n();
  const setScreen = appStore((state) => state.setScreen);
  return (
    <div className="workspacebar">
      <span>{t("myShares")}</span>
      <button
        type="button"
        aria-label={t("newDrop")}
        title={t("newDrop")}
        onClick={() => setScreen("new-drop")}
      >
        <Plus size={16} />
      </button>
    </div>
  );
}

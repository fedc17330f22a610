import { Plus } from "../icons";
import { useI18n } from "../i18n/useI18n";
import { appStore } from "../store/appStore";
import { IconButton } from "./IconButton";

export function WorkspaceBar() {
  const { t } = useI18n();
  const setScreen = appStore((state) => state.setScreen);
  return (
    <div className="workspacebar">
      <span>{t("myShares")}</span>
      <IconButton label={t("newDrop")} onClick={() => setScreen("new-drop")}>
        <Plus size={16} />
      </IconButton>
    </div>
  );
}

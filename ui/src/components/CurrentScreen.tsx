import { appStore } from "../store/appStore";
import { HistoryPage } from "./history/HistoryPage";
import { NewDropPage } from "./NewDropPage";
import { SettingsPage } from "./settings/SettingsPage";

/** The main window's current screen. The Discord screen mounts here once it exists. */
export function CurrentScreen() {
  const screen = appStore((state) => state.screen);
  switch (screen) {
    case "new-drop":
      return <NewDropPage />;
    case "history":
      return <HistoryPage />;
    case "settings":
      return <SettingsPage />;
    default:
      return null;
  }
}

import { appStore } from "../store/appStore";
import { DiscordPage } from "./discord/DiscordPage";
import { HistoryPage } from "./history/HistoryPage";
import { NewDropPage } from "./NewDropPage";
import { SettingsPage } from "./settings/SettingsPage";

/** The main window's current screen. */
export function CurrentScreen() {
  const screen = appStore((state) => state.screen);
  switch (screen) {
    case "new-drop":
      return <NewDropPage />;
    case "history":
      return <HistoryPage />;
    case "discord":
      return <DiscordPage />;
    default:
      return <SettingsPage />;
  }
}

import { appStore } from "../store/appStore";
import { NewDropPage } from "./NewDropPage";

/** The main window's current screen. History, Discord and settings mount here once they exist. */
export function CurrentScreen() {
  const screen = appStore((state) => state.screen);
  switch (screen) {
    case "new-drop":
      return <NewDropPage />;
    default:
      return null;
  }
}

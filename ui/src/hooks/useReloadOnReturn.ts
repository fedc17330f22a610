import { useEffect } from "react";
import { settingsSaved } from "../components/settings/settingsSaveQueue";
import { isDesktop } from "../desktop/shell";
import { appStore } from "../store/appStore";

/**
 * Each window has its own page and store, and hiding a window keeps its page: whenever the window
 * is shown again or takes the focus, it reloads what the other window may have changed (settings,
 * favourites, the history lists). Its own settings changes still on their way to the core are
 * saved first, so the reload never brings back what they replace. A plain browser has one page.
 */
export function useReloadOnReturn(): void {
  useEffect(() => {
    if (!isDesktop()) return;
    const reload = () => {
      void settingsSaved().then(() => appStore.getState().reloadShared());
    };
    const onVisibility = () => {
      if (document.visibilityState === "visible") reload();
    };
    document.addEventListener("visibilitychange", onVisibility);
    window.addEventListener("focus", reload);
    return () => {
      document.removeEventListener("visibilitychange", onVisibility);
      window.removeEventListener("focus", reload);
    };
  }, []);
}

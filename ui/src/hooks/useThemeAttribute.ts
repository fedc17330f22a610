import { useEffect } from "react";
import type { ThemeSetting } from "../desktop/models";

const DARK_QUERY = "(prefers-color-scheme: dark)";

/**
 * Writes "dark" or "light" into the root element's data-theme; "system" follows the colour
 * scheme of the desktop, also when it changes while the page is open.
 */
export function useThemeAttribute(theme: ThemeSetting): void {
  useEffect(() => {
    const root = document.documentElement;
    if (theme !== "system") {
      root.dataset.theme = theme;
      return;
    }
    const query = window.matchMedia(DARK_QUERY);
    const apply = () => {
      root.dataset.theme = query.matches ? "dark" : "light";
    };
    apply();
    query.addEventListener("change", apply);
    return () => query.removeEventListener("change", apply);
  }, [theme]);
}

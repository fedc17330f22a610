import { useEffect, useState } from "react";
import { desktopApi } from "../desktop/desktopApi";
import { useDiscordEvents } from "../hooks/useDiscordEvents";
import { usePreviewParameters } from "../hooks/usePreviewParameters";
import { useReloadOnReturn } from "../hooks/useReloadOnReturn";
import { useThemeAttribute } from "../hooks/useThemeAttribute";
import { appStore } from "../store/appStore";
import { BootScreen } from "./BootScreen";
import { MainWindow } from "./MainWindow";
import { QuickDropWindow } from "./QuickDropWindow";

/** Loads the window's data, applies the theme and picks the window's layout by its label. */
export function Root() {
  const initialized = appStore((state) => state.initialized);
  const theme = appStore((state) => state.settings.theme);
  const [label, setLabel] = useState<string | null>(null);

  useEffect(() => {
    void appStore.getState().initialize();
    let current = true;
    void desktopApi.getWindowLabel().then((found) => {
      if (current) setLabel(found);
    });
    return () => {
      current = false;
    };
  }, []);

  useDiscordEvents();
  useReloadOnReturn();
  useThemeAttribute(theme);
  usePreviewParameters(initialized);

  if (!initialized || label === null) return <BootScreen />;
  return label === "quick-drop" ? <QuickDropWindow /> : <MainWindow />;
}

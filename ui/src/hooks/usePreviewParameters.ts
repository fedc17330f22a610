import { useEffect, useRef } from "react";
import type { Screen } from "../desktop/models";
import { desktopApi } from "../desktop/desktopApi";
import { isDesktop } from "../desktop/shell";
import { appStore } from "../store/appStore";

const SCREENS: readonly Screen[] = ["new-drop", "history", "discord", "settings"];

const DEMO_LOG = [
  "[09:41:12] INFO  POST /api/uploads completed in 132 ms",
  "[09:41:13] WARN  cache miss for key session:7f3a",
  "[09:41:13] INFO  upstream response status: 200 OK",
].join("\n");

/**
 * In the browser preview, applies the address's query parameters once the store is loaded:
 * theme=light|dark, screen=<screen> and demo=review (a synthetic text draft under review).
 */
export function usePreviewParameters(initialized: boolean): void {
  const applied = useRef(false);
  useEffect(() => {
    if (!initialized || applied.current || isDesktop()) return;
    applied.current = true;
    const params = new URLSearchParams(window.location.search);
    const store = appStore.getState();

    const theme = params.get("theme");
    if (theme === "light" || theme === "dark") store.setSettings({ ...store.settings, theme });

    const screen = params.get("screen");
    if (SCREENS.includes(screen as Screen)) store.setScreen(screen as Screen);

    if (params.get("demo") === "review" && appStore.getState().draft === null) {
      void desktopApi.createDraftFromText(DEMO_LOG, "server-debug.log").then((draft) => {
        const { setDraft, setScan } = appStore.getState();
        setDraft(draft);
        setScan({
          scannedFiles: 1,
          skippedFiles: 0,
          scannedBytes: draft.totalBytes,
          findings: [],
          durationMs: 18,
          limitations: [],
        });
      });
    }
  }, [initialized]);
}

import { useEffect } from "react";
import { desktopApi } from "../desktop/desktopApi";
import type { Unlisten } from "../desktop/models";
import { appStore } from "../store/appStore";

/** Reloads the Discord state on every change event of the core, for as long as the caller lives. */
export function useDiscordEvents(): void {
  useEffect(() => {
    let removed = false;
    let unlisten: Unlisten | null = null;
    void desktopApi
      .onDiscordEvent(() => {
        void appStore.getState().refreshDiscord();
      })
      .then((stop) => {
        // Removed before the shell confirmed the subscription (a strict-mode double mount does
        // exactly that): end it now, or every event would be answered twice.
        if (removed) stop();
        else unlisten = stop;
      });
    return () => {
      removed = true;
      unlisten?.();
    };
  }, []);
}

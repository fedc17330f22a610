import { useEffect, useRef } from "react";
import type { Unlisten } from "../../desktop/models";

/**
 * Holds one subscription for as long as the caller is shown. The handler may change on every
 * render; events always reach the latest one.
 */
export function useSubscription<T>(
  subscribe: (handler: (value: T) => void) => Promise<Unlisten>,
  handler: (value: T) => void,
): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    let removed = false;
    let unlisten: Unlisten | null = null;
    void subscribe((value) => latest.current(value)).then(
      (stop) => {
        // Removed before the shell confirmed it: end it now, or it would outlive the view.
        if (removed) stop();
        else unlisten = stop;
      },
      () => {},
    );
    return () => {
      removed = true;
      unlisten?.();
    };
    // Made once: `subscribe` is a fixed desktopApi method.
  }, []);
}

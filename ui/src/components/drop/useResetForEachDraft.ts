import { useState } from "react";
import type { Draft } from "../../desktop/models";

/**
 * Calls `reset` whenever another draft comes under review, during the render that would first
 * show it. What a view holds for one draft's findings (selection, acknowledgement, "sent") must
 * never speak for the next one's, and a draft may arrive without that view's own callbacks: from
 * a preparation the other screen started before the user came here.
 */
export function useResetForEachDraft(draft: Draft | null, reset: () => void): void {
  const [shownId, setShownId] = useState(draft?.id ?? null);
  if (draft !== null && draft.id !== shownId) {
    setShownId(draft.id);
    reset();
  }
}

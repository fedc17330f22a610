import { useState } from "react";
import type { DiscordFriend } from "../../desktop/models";
import { appStore, discordPhase } from "../../store/appStore";

/**
 * The friend a screen sends to, as it was when picked. The choice belongs to the Discord session
 * it was made in: once the store says the session is no longer connected (disconnected, signed
 * out, or lost while the library restores it), the choice goes during the render that would first
 * show the picker's sign-in face beside it, and `onGone` lets the screen drop what it said about
 * that friend. A friend who merely leaves the list stays chosen; the core then refuses the send
 * with its own reason.
 */
export function useChosenFriend(onGone: () => void = () => {}) {
  const connected = appStore((state) => discordPhase(state.discordStatus) === "connected");
  const [friend, setFriend] = useState<DiscordFriend | null>(null);
  if (!connected && friend !== null) {
    setFriend(null);
    onGone();
  }
  return [friend, setFriend] as const;
}

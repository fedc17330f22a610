import { useState } from "react";
import type { DiscordFriend } from "../../desktop/models";
import { modifiedClass } from "../../lib/modifiedClass";
import { UserRound } from "../../icons";
import { friendInitials } from "./friendSearch";

/**
 * A friend's picture, else the initials of the name, else a figure, with a dot for the presence.
 * A picture that does not load shows the same face as none. The large one stands alone beside the
 * chosen recipient, so its picture loads at once; the list's pictures load as they scroll into
 * view.
 */
export function Avatar({ friend, large = false }: { friend: DiscordFriend; large?: boolean }) {
  const { avatarUrl, displayName } = friend.user;
  // The address that failed: a new address for the same friend gets its own chance.
  const [failedUrl, setFailedUrl] = useState<string | null>(null);
  const initials = friendInitials(displayName);
  let face;
  if (avatarUrl !== null && avatarUrl !== failedUrl) {
    face = (
      <img
        src={avatarUrl}
        alt=""
        loading={large ? undefined : "lazy"}
        referrerPolicy="no-referrer"
        onError={() => setFailedUrl(avatarUrl)}
      />
    );
  } else if (initials !== "") {
    face = initials;
  } else {
    face = <UserRound size={large ? 18 : 15} />;
  }
  return (
    <span className={modifiedClass("discord-avatar", "large", large)}>
      {face}
      <i data-presence={friend.presence} />
    </span>
  );
}

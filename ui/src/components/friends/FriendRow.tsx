import { Star } from "../../icons";
import type { DiscordFriend } from "../../desktop/models";
import { useI18n } from "../../i18n/useI18n";
import { Avatar } from "./Avatar";
import { presenceLabelKey } from "./friendSearch";

interface FriendRowProps {
  friend: DiscordFriend;
  selected: boolean;
  onSelect: () => void;
  onFavorite: () => void;
}

/** One friend of the picker: pressing the row picks the friend, the star pins or unpins it. */
export function FriendRow({ friend, selected, onSelect, onFavorite }: FriendRowProps) {
  const { t } = useI18n();
  const favoriteLabel = t(friend.isFavorite ? "discordUnfavorite" : "discordFavorite");
  // Both lines end in "…" when the row is too narrow; the title shows them whole on hover.
  const { displayName, username } = friend.user;
  const details = `@${username} · ${t(presenceLabelKey(friend.presence))}`;
  return (
    <div className="discord-friend-row" data-selected={selected}>
      <button
        type="button"
        className="discord-friend-main"
        aria-pressed={selected}
        onClick={onSelect}
      >
        <Avatar friend={friend} />
        <span className="discord-friend-copy">
          <strong title={displayName}>{displayName}</strong>
          <small title={details}>{details}</small>
        </span>
      </button>
      <button
        type="button"
        className="discord-favorite"
        data-active={friend.isFavorite}
        aria-label={favoriteLabel}
        onClick={onFavorite}
      >
        <Star size={15} fill={friend.isFavorite ? "currentColor" : "none"} />
      </button>
    </div>
  );
}

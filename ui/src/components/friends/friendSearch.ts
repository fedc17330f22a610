import type { DiscordFriend, DiscordPresence } from "../../desktop/models";
import type { DictionaryKey } from "../../i18n/dictionary";
import { normalizeSearchText } from "../../lib/format";

/** The dictionary key of a presence; "offline", "unknown" and anything new read as offline. */
export function presenceLabelKey(presence: DiscordPresence): DictionaryKey {
  switch (presence) {
    case "online":
      return "discordOnline";
    case "idle":
      return "discordIdle";
    case "doNotDisturb":
      return "discordDnd";
    default:
      return "discordOffline";
  }
}

/** The avatar's stand-in text: the first two UTF-16 code units of the trimmed name, upper-cased. */
export function friendInitials(displayName: string): string {
  return displayName.trim().slice(0, 2).toLocaleUpperCase();
}

export interface VisibleFriends {
  favorites: DiscordFriend[];
  others: DiscordFriend[];
}

/**
 * The friends a query shows, split into favourites and the rest, each in the order given (the
 * core's). The query matches a display name or a user name anywhere, ignoring case and accents.
 */
export function visibleFriends(friends: readonly DiscordFriend[], query: string): VisibleFriends {
  const needle = normalizeSearchText(query.trim());
  const shown =
    needle === ""
      ? friends
      : friends.filter(
          ({ user }) =>
            normalizeSearchText(user.displayName).includes(needle) ||
            normalizeSearchText(user.username).includes(needle),
        );
  return {
    favorites: shown.filter((friend) => friend.isFavorite),
    others: shown.filter((friend) => !friend.isFavorite),
  };
}

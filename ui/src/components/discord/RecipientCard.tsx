import { UserRound } from "../../icons";
import type { DiscordFriend } from "../../desktop/models";
import { useI18n } from "../../i18n/useI18n";
import { Avatar } from "../friends/Avatar";

/** The chosen recipient, as it was when picked; without one, a prompt to pick a friend. */
export function RecipientCard({ friend }: { friend: DiscordFriend | null }) {
  const { t } = useI18n();
  if (friend === null) {
    return (
      <div className="discord-recipient-empty">
        <UserRound size={20} />
        <span>{t("discordSelectFriend")}</span>
      </div>
    );
  }
  const { displayName, username } = friend.user;
  return (
    <div className="discord-recipient">
      <Avatar friend={friend} large />
      <div>
        <strong title={displayName}>{displayName}</strong>
        <small title={`@${username}`}>@{username}</small>
      </div>
    </div>
  );
}

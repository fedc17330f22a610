import { UserRound } from "../../icons";
import type { DiscordFriend } from "../../desktop/models";
import { useI18n } from "../../i18n/useI18n";
import { friendInitials } from "../friends/friendSearch";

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
  const { avatarUrl, displayName, username } = friend.user;
  const initials = friendInitials(displayName);
  let face;
  if (avatarUrl !== null) face = <img src={avatarUrl} alt="" referrerPolicy="no-referrer" />;
  else if (initials !== "") face = initials;
  else face = <UserRound size={18} />;
  return (
    <div className="discord-recipient">
      <span className="discord-avatar discord-avatar--large">
        {face}
        <i data-presence={friend.presence} />
      </span>
      <div>
        <strong>{displayName}</strong>
        <small>@{username}</small>
      </div>
    </div>
  );
}

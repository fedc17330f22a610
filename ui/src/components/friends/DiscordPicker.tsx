import { CircleAlert, TriangleAlert, Unplug } from "../../icons";
import { useMemo, useState } from "react";
import { desktopApi } from "../../desktop/desktopApi";
import type { DiscordFriend } from "../../desktop/models";
import { useI18n } from "../../i18n/useI18n";
import { appStore, discordPhase, reportError } from "../../store/appStore";
import { IconButton } from "../IconButton";
import { SearchField } from "../SearchField";
import { FriendRow } from "./FriendRow";
import { SignInButtons } from "./SignInButtons";
import { visibleFriends } from "./friendSearch";

export interface DiscordPickerProps {
  /** The caller's selected friend; the picker never changes it itself. */
  selectedId: string | null;
  onSelect: (friend: DiscordFriend) => void;
  compact?: boolean;
  mode?: "send" | "browse";
}

/**
 * Runs one Discord command of the picker, then reloads the Discord state. A refused command shows
 * the banner and leaves the state as it was.
 */
function useDiscordAction() {
  const [busy, setBusy] = useState(false);
  async function run(command: () => Promise<unknown>): Promise<void> {
    setBusy(true);
    try {
      let succeeded = false;
      try {
        await command();
        succeeded = true;
      } catch (error) {
        reportError("DISCORD_ACTION_FAILED", error);
      }
      if (succeeded) await appStore.getState().refreshDiscord();
    } finally {
      setBusy(false);
    }
  }
  return { busy, run };
}

/** Connect Discord, search the friends, pin favourites and pick exactly one recipient. */
export function DiscordPicker({
  selectedId,
  onSelect,
  compact = false,
  mode = "send",
}: DiscordPickerProps) {
  const { t } = useI18n();
  const status = appStore((state) => state.discordStatus);
  const friends = appStore((state) => state.discordFriends);
  const [query, setQuery] = useState("");
  const { busy, run } = useDiscordAction();
  const { favorites, others } = useMemo(() => visibleFriends(friends, query), [friends, query]);

  const phase = discordPhase(status);
  if (phase === "unavailable") {
    return (
      <section className="discord-picker discord-picker--unavailable">
        <CircleAlert size={18} />
        <strong>{t("discordUnavailable")}</strong>
        <p>{t("discordUnavailableHelp")}</p>
      </section>
    );
  }

  if (phase !== "connected") {
    return (
      <section className="discord-picker discord-picker--connect" data-phase={phase}>
        <strong>{t("discordConnectTitle")}</strong>
        <p>{t("discordPrivacyShort")}</p>
        {(phase === "interrupted" || phase === "failed" || phase === "restoring") &&
          status?.message && (
            <p className="warning-inline">
              <TriangleAlert size={15} />
              {status.message}
            </p>
          )}
        <div className="discord-picker-actions">
          <SignInButtons
            phase={phase}
            variant="accent"
            icons
            disabled={busy}
            onConnect={() => void run(() => desktopApi.discordConnect())}
            onCancel={() => void run(() => desktopApi.discordDisconnect())}
          />
        </div>
      </section>
    );
  }

  const browse = mode === "browse";
  const classes = ["discord-picker"];
  if (compact) classes.push("discord-picker--compact");
  if (browse) classes.push("discord-picker--browse");
  const rows = (group: DiscordFriend[], pin: boolean) =>
    group.map((friend) => (
      <FriendRow
        key={friend.user.id}
        friend={friend}
        selected={friend.user.id === selectedId}
        onSelect={() => onSelect(friend)}
        onFavorite={() => void run(() => desktopApi.discordSetFavorite(friend.user.id, pin))}
      />
    ));

  return (
    <section className={classes.join(" ")}>
      <div className="discord-picker-header">
        <div>
          <strong>{t(browse ? "discordFriends" : "sendToDiscord")}</strong>
          <small>{t(browse ? "discordFriendsHelp" : "discordExplicitSend")}</small>
        </div>
        <IconButton
          label={t("discordDisconnect")}
          disabled={busy}
          onClick={() => void run(() => desktopApi.discordDisconnect())}
        >
          <Unplug size={15} />
        </IconButton>
      </div>
      <SearchField
        className="discord-search"
        iconSize={15}
        label={t("discordSearchFriend")}
        value={query}
        onChange={setQuery}
      />
      <div className="discord-friend-list">
        {favorites.length > 0 && (
          <>
            <p className="discord-friend-group">{t("discordFavorites")}</p>
            {rows(favorites, false)}
          </>
        )}
        {others.length > 0 && (
          <>
            <p className="discord-friend-group">{t("discordAllFriends")}</p>
            {rows(others, true)}
          </>
        )}
        {favorites.length === 0 && others.length === 0 && (
          <p className="discord-empty">{t("discordNoFriends")}</p>
        )}
      </div>
    </section>
  );
}

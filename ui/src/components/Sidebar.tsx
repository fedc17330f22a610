import { Settings, Zap } from "../icons";
import { desktopApi } from "../desktop/desktopApi";
import type { Screen } from "../desktop/models";
import { useI18n } from "../i18n/useI18n";
import { formatAccelerator } from "../lib/accelerator";
import { appStore } from "../store/appStore";
import { navItems } from "./navItems";

export function Sidebar() {
  const { t, locale } = useI18n();
  const screen = appStore((state) => state.screen);
  const setScreen = appStore((state) => state.setScreen);
  const shortcut = appStore((state) => state.settings.shortcut);
  // Every history item counts, whatever its status; only favourites count among the friends.
  const historyCount = appStore((state) => state.history.length);
  const favoriteCount = appStore(
    (state) => state.discordFriends.filter((friend) => friend.isFavorite).length,
  );
  const badges: Partial<Record<Screen, number>> = { history: historyCount, discord: favoriteCount };

  return (
    <aside className="sidebar">
      <p className="sidebar__section-label">{t("quickShare")}</p>
      <nav aria-label="Main navigation">
        {navItems.map(({ screen: target, icon: Icon, labelKey }) => {
          const count = badges[target] ?? 0;
          return (
            <button
              key={target}
              type="button"
              data-active={screen === target}
              aria-current={screen === target ? "page" : undefined}
              onClick={() => setScreen(target)}
            >
              <Icon size={17} />
              <span>{t(labelKey)}</span>
              {count > 0 && <small>{count}</small>}
            </button>
          );
        })}
      </nav>
      <div className="sidebar__grow" />
      <div className="sidebar__utilities">
        <button
          type="button"
          className="quick-button"
          onClick={() => void desktopApi.showQuickDrop()}
        >
          <Zap size={16} />
          <span>{t("quickDrop")}</span>
          <kbd>{formatAccelerator(shortcut, locale)}</kbd>
        </button>
        <button
          type="button"
          className="sidebar__settings"
          data-active={screen === "settings"}
          aria-current={screen === "settings" ? "page" : undefined}
          onClick={() => setScreen("settings")}
        >
          <Settings size={17} />
          <span>{t("settings")}</span>
        </button>
      </div>
    </aside>
  );
}

import { Clock3, MessageCircle, Plus, type IconComponent } from "../icons";
import type { Screen } from "../desktop/models";
import type { DictionaryKey } from "../i18n/dictionary";

export interface NavItem {
  screen: Screen;
  icon: IconComponent;
  labelKey: DictionaryKey;
}

/** The sidebar's navigation entries, in display order. */
export const navItems: readonly NavItem[] = [
  { screen: "new-drop", icon: Plus, labelKey: "newDrop" },
  { screen: "history", icon: Clock3, labelKey: "history" },
  { screen: "discord", icon: MessageCircle, labelKey: "discordFriends" },
];

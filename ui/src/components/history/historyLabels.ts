import type { DiscordSendHistoryItem, HistoryItem } from "../../desktop/models";
import type { DictionaryKey } from "../../i18n/dictionary";

/** The badge text of an upload's status; "unknown" and anything new read as deleted. */
export function historyStatusKey(status: string): DictionaryKey {
  if (status === "available") return "available";
  if (status === "expired") return "expired";
  return "deleted";
}

/** The badge of a Discord send: a delivered message looks available, any failure expired. */
export function sendBadge(status: DiscordSendHistoryItem["status"]): {
  status: "available" | "expired";
  key: DictionaryKey;
} {
  return status === "sent"
    ? { status: "available", key: "discordSent" }
    : { status: "expired", key: "discordFailed" };
}

/** The service an upload went to; a legacy row names its former service when it is known. */
export function serviceLabel(item: HistoryItem, legacyText: string): string {
  if (item.service === "tolvane") return "Tolvane Drop";
  if (item.service === "gofile") return "GoFile";
  return item.legacyService ?? legacyText;
}

/** Only a live, current upload can get a new link or lose its remote copy. */
export function offersRemoteActions(item: HistoryItem): boolean {
  return item.status !== "deleted" && item.service !== "legacy";
}

/**
 * The items whose title holds the search text, in their order. Both sides are lower-cased with
 * the web view's locale rules; accents and blanks count as typed.
 */
export function visibleHistory(items: readonly HistoryItem[], search: string): HistoryItem[] {
  if (search === "") return [...items];
  const needle = search.toLocaleLowerCase();
  return items.filter((item) => item.title.toLocaleLowerCase().includes(needle));
}

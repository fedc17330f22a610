import { describe, expect, it } from "vitest";
import type { DiscordFriend } from "../../desktop/models";
import { friend } from "../../testing/fixtures";
import { friendInitials, presenceLabelKey, visibleFriends } from "./friendSearch";

function named(id: string, displayName: string, username: string, isFavorite = false) {
  const base = friend(id, displayName, isFavorite);
  return { ...base, user: { ...base.user, username } };
}

const friends: DiscordFriend[] = [
  named("1", "Zoé", "zoe", true),
  named("2", "Café Crew", "crew"),
  named("3", "Bob", "cafeteria"),
  named("4", "Ana", "ana", true),
];

const ids = (group: DiscordFriend[]) => group.map((f) => f.user.id);

describe("visibleFriends", () => {
  it.each([
    ["", ["1", "4"], ["2", "3"]],
    ["   ", ["1", "4"], ["2", "3"]],
    // Trimmed, accents and case ignored, on display names and user names alike.
    ["  CAFE ", [], ["2", "3"]],
    ["zoe", ["1"], []],
    ["ZOÉ", ["1"], []],
    ["é", ["1"], ["2", "3"]],
    ["nobody", [], []],
  ])("query %j shows favourites %j and others %j in the given order", (query, fav, rest) => {
    const { favorites, others } = visibleFriends(friends, query);
    expect([ids(favorites), ids(others)]).toEqual([fav, rest]);
  });
});

describe("friendInitials", () => {
  it.each([
    ["Café Crew", "CA"],
    ["  éloïse", "ÉL"],
    ["x", "X"],
    ["   ", ""],
    ["", ""],
  ])("%j gives %j", (name, initials) => {
    expect(friendInitials(name)).toBe(initials);
  });
});

describe("presenceLabelKey", () => {
  it.each([
    ["online", "discordOnline"],
    ["idle", "discordIdle"],
    ["doNotDisturb", "discordDnd"],
    ["offline", "discordOffline"],
    ["unknown", "discordOffline"],
  ] as const)("%s reads as %s", (presence, key) => {
    expect(presenceLabelKey(presence)).toBe(key);
  });
});

import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DiscordFriend, DiscordSdkStatus } from "../../desktop/models";
import { appStore } from "../../store/appStore";
import { installFakeShell, type FakeShell, type Handler } from "../../testing/fakeShell";
import { englishSettings, friend, status } from "../../testing/fixtures";
import { render, type Rendered } from "../../testing/render";
import { typeInto } from "../../testing/typeInto";
import { DiscordPicker, type DiscordPickerProps } from "./DiscordPicker";

let view: Rendered | null = null;
let shell: FakeShell | null = null;

const cafe: DiscordFriend = {
  ...friend("2", "Café Crew"),
  presence: "doNotDisturb",
  user: { ...friend("2", "Café Crew").user, username: "crew", avatarUrl: "https://cdn.test/a.png" },
};
const team = [friend("1", "Zoé", true), cafe, { ...friend("3", "   "), presence: "idle" as const }];

async function showPicker(
  discordStatus: DiscordSdkStatus | null,
  props: Partial<DiscordPickerProps> = {},
  handlers: Record<string, Handler> = {},
) {
  shell = installFakeShell({
    discord_sdk_status: () => discordStatus,
    discord_get_current_user: () => null,
    discord_list_friends: () => appStore.getState().discordFriends,
    get_discord_send_history: () => [],
    ...handlers,
  });
  appStore.setState({ discordStatus, discordFriends: team, settings: englishSettings });
  const onSelect = vi.fn();
  view = await render(<DiscordPicker selectedId={null} onSelect={onSelect} {...props} />);
  const container = view.container;
  const all = (selector: string) => [...container.querySelectorAll<HTMLElement>(selector)];
  const one = (selector: string) => container.querySelector<HTMLElement>(selector);
  const texts = (selector: string) => all(selector).map((node) => node.textContent);
  const commands = () => shell?.posted.map((message) => message.command) ?? [];
  return { container, onSelect, all, one, texts, commands };
}

beforeEach(() => {
  appStore.setState(appStore.getInitialState());
});

afterEach(async () => {
  await view?.unmount();
  view = null;
  shell?.uninstall();
  shell = null;
});

describe("DiscordPicker faces", () => {
  it.each([
    [null, "discord-picker discord-picker--unavailable"],
    ["sdkUnavailable", "discord-picker discord-picker--unavailable"],
    ["disconnected", "discord-picker discord-picker--connect"],
    ["rateLimited", "discord-picker discord-picker--connect"],
    ["connected", "discord-picker"],
  ] as const)("state %s shows %s", async (state, classes) => {
    const discordStatus = state === null ? null : status(state);
    const { one } = await showPicker(discordStatus);
    expect(one("section")?.className).toBe(classes);
    const connect = one(".discord-picker--connect .button");
    if (connect !== null) {
      expect(connect.textContent).toBe("Connect Discord");
      expect(connect.hasAttribute("disabled")).toBe(false);
      expect(one(".warning-inline")).toBeNull();
    }
  });

  it.each([
    ["disconnected", false, "signedOut", [["Connect Discord", false]], false],
    ["disconnected", true, "interrupted", [["Retry", false]], true],
    ["error", false, "failed", [["Connect Discord", false]], true],
    ["error", true, "interrupted", [["Retry", false]], true],
    // Restoring a session, kept or lost: its sentence, nothing to press, and no Cancel, whose
    // disconnect would delete the session.
    ["refreshing", true, "restoring", [["Restoring…", true]], true],
    [
      "authorizing",
      false,
      "authorizing",
      [
        ["Authorizing…", true],
        ["Cancel", false],
      ],
      false,
    ],
  ] as const)(
    "state %s with a session kept %s reads as %s with %j",
    async (state, kept, phase, buttons, warned) => {
      const { one, all } = await showPicker(status(state, kept));
      expect(one(".discord-picker--connect")?.dataset.phase).toBe(phase);
      expect(
        all(".button").map((button) => [button.textContent, button.hasAttribute("disabled")]),
      ).toEqual(buttons);
      expect(one(".warning-inline")?.textContent ?? null).toBe(warned ? `state ${state}` : null);
    },
  );

  it("signs in anew after a failed connection with no session kept", async () => {
    const { one, commands } = await showPicker(
      status("error", false),
      {},
      {
        discord_connect: () => {
          appStore.setState({ discordStatus: status("authorizing") });
          return status("authorizing");
        },
        discord_sdk_status: () => appStore.getState().discordStatus,
      },
    );
    await act(async () => one(".button")?.click());
    await act(async () => {
      await vi.waitFor(() => expect(commands()).toContain("get_discord_send_history"));
    });
    expect(commands().slice(0, 2)).toEqual(["discord_connect", "discord_sdk_status"]);
    expect(one(".discord-picker--connect")?.dataset.phase).toBe("authorizing");
  });

  it("shows a session that could not be reached as such, with the retry that connects", async () => {
    const { one, all, commands } = await showPicker(
      { ...status("error", true), message: "Discord could not be reached; the session is kept." },
      {},
      {
        // Connect resumes the kept session: no browser, the state goes to refreshing.
        discord_connect: () => {
          appStore.setState({ discordStatus: status("refreshing") });
          return status("refreshing");
        },
        discord_sdk_status: () => appStore.getState().discordStatus,
      },
    );
    expect(one("section")?.className).toBe("discord-picker discord-picker--connect");
    expect(one(".warning-inline")?.textContent).toBe(
      "Discord could not be reached; the session is kept.",
    );
    const buttons = all(".button");
    expect(buttons.map((button) => [button.textContent, button.hasAttribute("disabled")])).toEqual([
      ["Retry", false],
    ]);
    await act(async () => buttons[0]?.click());
    await act(async () => {
      await vi.waitFor(() => expect(commands()).toContain("get_discord_send_history"));
    });
    expect(commands()[0]).toBe("discord_connect");
    expect(one(".button")?.textContent).toBe("Restoring…");
  });

  it("shows the unavailable and authorizing faces with their texts", async () => {
    const unavailable = await showPicker(null);
    expect(unavailable.texts("section > *")).toEqual([
      "",
      "Discord unavailable",
      "The Discord chat library is not present in this build. You can still create a Tolvane Drop link.",
    ]);
    await view?.unmount();

    const { one } = await showPicker(status("authorizing"));
    const button = one(".button");
    expect(button?.className).toBe("button button--accent button--sm");
    expect(button?.textContent).toBe("Authorizing…");
    expect(button?.hasAttribute("disabled")).toBe(true);
    expect(button?.querySelector("svg")?.classList.contains("spin")).toBe(true);
    expect(one("strong")?.textContent).toBe("Send directly to a Discord friend");
  });

  it("cancels a sign-in under way through the disconnect, then shows Connect again", async () => {
    const { one, all, commands } = await showPicker(
      status("authorizing"),
      {},
      {
        discord_disconnect: () => {
          appStore.setState({ discordStatus: status("disconnected") });
          return status("disconnected");
        },
        discord_sdk_status: () => appStore.getState().discordStatus,
      },
    );
    const cancel = all(".button").find((button) => button.textContent === "Cancel");
    expect(cancel?.hasAttribute("disabled")).toBe(false);
    await act(async () => cancel?.click());
    await act(async () => {
      await vi.waitFor(() => expect(commands()).toContain("get_discord_send_history"));
    });
    expect(commands().slice(0, 2)).toEqual(["discord_disconnect", "discord_sdk_status"]);
    expect(all(".button").map((button) => button.textContent)).toEqual(["Connect Discord"]);
    expect(one(".button")?.hasAttribute("disabled")).toBe(false);
  });
});

describe("DiscordPicker list", () => {
  it("groups the rows, shows avatars and presence, and hands back the pressed friend", async () => {
    const { all, one, texts, onSelect } = await showPicker(status("connected"), {
      selectedId: "2",
      compact: true,
    });
    expect(one("section")?.className).toBe("discord-picker discord-picker--compact");
    expect(texts(".discord-picker-header strong")).toEqual(["Send with Discord"]);
    expect(texts(".discord-friend-group")).toEqual(["Favorites", "All friends"]);
    expect(texts(".discord-friend-copy small")).toEqual([
      "@zoé · Online",
      "@crew · Do not disturb",
      "@    · Idle",
    ]);
    expect(all(".discord-friend-row").map((row) => row.dataset.selected)).toEqual([
      "false",
      "true",
      "false",
    ]);
    expect(all(".discord-friend-main").map((b) => b.getAttribute("aria-pressed"))).toEqual([
      "false",
      "true",
      "false",
    ]);
    const avatars = all(".discord-avatar");
    expect(avatars[0]?.textContent).toBe("ZO");
    const image = avatars[1]?.querySelector("img");
    expect(["alt", "loading", "referrerpolicy"].map((name) => image?.getAttribute(name))).toEqual([
      "",
      "lazy",
      "no-referrer",
    ]);
    expect(avatars[2]?.querySelector("svg")).not.toBeNull();
    expect(all(".discord-avatar > i").map((dot) => dot.dataset.presence)).toEqual([
      "online",
      "doNotDisturb",
      "idle",
    ]);
    expect(
      all(".discord-favorite").map((star) => [
        star.dataset.active,
        star.getAttribute("aria-label"),
        star.querySelector("svg")?.getAttribute("fill"),
      ]),
    ).toEqual([
      ["true", "Remove from favorites", "currentColor"],
      ["false", "Pin this friend", "none"],
      ["false", "Pin this friend", "none"],
    ]);

    // Pressing the selected row again picks it again.
    await act(async () => all(".discord-friend-main")[1]?.click());
    await act(async () => all(".discord-friend-main")[1]?.click());
    expect(onSelect.mock.calls).toEqual([[cafe], [cafe]]);
  });

  it("shows the initials, else the figure, in place of a picture that does not load", async () => {
    const blank = {
      ...team[2]!,
      user: { ...team[2]!.user, avatarUrl: "https://cdn.test/gone.png" },
    };
    appStore.setState({ discordFriends: [] });
    const { all } = await showPicker(status("connected"));
    await act(async () => appStore.setState({ discordFriends: [cafe, blank] }));
    const avatars = all(".discord-avatar");
    expect(avatars.map((avatar) => avatar.querySelectorAll("img").length)).toEqual([1, 1]);
    await act(async () => {
      for (const image of all(".discord-avatar img")) image.dispatchEvent(new Event("error"));
    });
    expect(avatars.map((avatar) => avatar.querySelector("img"))).toEqual([null, null]);
    expect(avatars[0]?.textContent).toBe("CA");
    expect(avatars[1]?.querySelector("svg")).not.toBeNull();
    // The presence dot stays.
    expect(all(".discord-avatar > i")).toHaveLength(2);

    // A new address of the same friend is tried again.
    const moved = { ...cafe, user: { ...cafe.user, avatarUrl: "https://cdn.test/b.png" } };
    await act(async () => appStore.setState({ discordFriends: [moved, blank] }));
    expect(all(".discord-avatar img").map((image) => image.getAttribute("src"))).toEqual([
      "https://cdn.test/b.png",
    ]);
  });

  it("filters on the page and keeps the query across face changes", async () => {
    const { one, texts, commands } = await showPicker(status("connected"), { mode: "browse" });
    expect(one("section")?.className).toBe("discord-picker discord-picker--browse");
    expect(texts(".discord-picker-header small")).toEqual([
      "Pin important contacts and choose exactly one recipient.",
    ]);
    const input = one(".discord-search input") as HTMLInputElement;
    expect(input.placeholder).toBe("Search a friend…");

    await typeInto(input, "  CAFE ");
    expect(texts(".discord-friend-group")).toEqual(["All friends"]);
    expect(texts(".discord-friend-copy strong")).toEqual(["Café Crew"]);

    await typeInto(input, "nobody");
    expect(texts(".discord-friend-list > *")).toEqual(["No matching friend."]);

    await act(async () => appStore.setState({ discordStatus: status("disconnected") }));
    await act(async () => appStore.setState({ discordStatus: status("connected") }));
    expect((one(".discord-search input") as HTMLInputElement).value).toBe("nobody");
    expect(commands()).toEqual([]);
  });
});

describe("DiscordPicker actions", () => {
  it("pins a friend and shows it among the favourites after the reload", async () => {
    const favorites: unknown[] = [];
    const { all, texts, commands } = await showPicker(
      status("connected"),
      {},
      {
        discord_set_favorite: (args) => {
          favorites.push(args);
          appStore.setState({
            discordFriends: [team[0]!, { ...cafe, isFavorite: true }, team[2]!],
          });
        },
      },
    );
    await act(async () => all(".discord-favorite")[1]?.click());
    await act(async () => {
      await vi.waitFor(() => expect(commands()).toContain("get_discord_send_history"));
    });
    expect(favorites).toEqual([{ input: { userId: "2", favorite: true } }]);
    expect(commands().slice(0, 2)).toEqual(["discord_set_favorite", "discord_sdk_status"]);
    expect(texts(".discord-friend-copy strong")).toEqual(["Zoé", "Café Crew", "   "]);
    expect(texts(".discord-friend-group")).toEqual(["Favorites", "All friends"]);
    expect(all(".discord-favorite")[1]?.dataset.active).toBe("true");
  });

  it("shows a refused action in the banner and reloads nothing", async () => {
    const { all, commands } = await showPicker(
      status("connected"),
      {},
      {
        discord_set_favorite: () => {
          throw { code: "DATABASE_ERROR", message: "database is locked", recoverable: true };
        },
      },
    );
    await act(async () => all(".discord-favorite")[0]?.click());
    await act(async () => {
      await vi.waitFor(() => expect(appStore.getState().error).not.toBeNull());
    });
    expect(appStore.getState().error).toEqual({
      code: "DISCORD_ACTION_FAILED",
      message: "database is locked",
      recoverable: true,
    });
    expect(commands()).toEqual(["discord_set_favorite"]);
    expect(all(".discord-favorite")[0]?.dataset.active).toBe("true");
  });

  it("disables connect and disconnect, not the rows, while a command runs", async () => {
    let finish: () => void = () => {};
    const pending = new Promise<void>((resolve) => (finish = resolve));
    const { one, all, commands } = await showPicker(
      status("disconnected"),
      {},
      { discord_connect: () => pending.then(() => status("authorizing")) },
    );
    await act(async () => one(".button")?.click());
    expect(one(".button")?.hasAttribute("disabled")).toBe(true);

    await act(async () => appStore.setState({ discordStatus: status("connected") }));
    const disconnect = one('[aria-label="Disconnect Discord"]');
    expect(disconnect?.getAttribute("title")).toBe("Disconnect Discord");
    expect(disconnect?.hasAttribute("disabled")).toBe(true);
    expect(all("button:disabled")).toEqual([disconnect]);

    await act(async () => {
      finish();
      await vi.waitFor(() => expect(commands()).toContain("get_discord_send_history"));
    });
    expect(commands()[0]).toBe("discord_connect");
  });
});

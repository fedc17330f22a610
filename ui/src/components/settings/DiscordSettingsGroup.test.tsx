import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DiscordSdkStatus } from "../../desktop/models";
import { appStore } from "../../store/appStore";
import { installFakeShell, type FakeShell } from "../../testing/fakeShell";
import { englishSettings, status } from "../../testing/fixtures";
import { render, type Rendered } from "../../testing/render";
import { DiscordPicker } from "../friends/DiscordPicker";
import { DiscordSettingsGroup } from "./DiscordSettingsGroup";

let view: Rendered | null = null;
let shell: FakeShell | null = null;

beforeEach(() => {
  appStore.setState({ ...appStore.getInitialState(), settings: englishSettings });
});

afterEach(async () => {
  await view?.unmount();
  view = null;
  shell?.uninstall();
  shell = null;
});

/** The settings section beside the Discord screen's picker, over one store. */
async function showBoth(discordStatus: DiscordSdkStatus) {
  shell = installFakeShell({
    discord_disconnect: () => {
      appStore.setState({ discordStatus: status("disconnected") });
      return status("disconnected");
    },
    discord_sdk_status: () => appStore.getState().discordStatus,
    get_discord_send_history: () => [],
  });
  appStore.setState({ discordStatus });
  view = await render(
    <>
      <DiscordSettingsGroup />
      <DiscordPicker mode="browse" selectedId={null} onSelect={() => {}} />
    </>,
  );
  const container = view.container;
  const buttons = (selector: string) =>
    [...container.querySelectorAll<HTMLButtonElement>(`${selector} .button`)].map((button) => [
      button.textContent,
      button.disabled,
    ]);
  return {
    container,
    settings: () => buttons(".settings-actions"),
    picker: () => buttons(".discord-picker"),
    commands: () => shell?.posted.map((message) => message.command) ?? [],
  };
}

describe("DiscordSettingsGroup and the picker", () => {
  it.each([
    ["disconnected", false, [["Connect Discord", false]], "Discord not connected"],
    ["disconnected", true, [["Retry", false]], "Discord session kept"],
    [
      "authorizing",
      false,
      [
        ["Authorizing…", true],
        ["Cancel", false],
      ],
      "Discord not connected",
    ],
    ["refreshing", true, [["Restoring…", true]], "Discord session kept"],
    ["error", false, [["Connect Discord", false]], "Discord not connected"],
    ["error", true, [["Retry", false]], "Discord session kept"],
  ] as const)(
    "show the state %s with a session kept %s alike",
    async (state, kept, buttons, title) => {
      const both = await showBoth(status(state, kept));
      expect(both.settings()).toEqual(buttons);
      expect(both.picker()).toEqual(buttons);
      const row = both.container.querySelector(".setting-row");
      expect(row?.querySelector("strong")?.textContent).toBe(title);
      // The core's sentence, which follows the state.
      expect(row?.querySelector("small")?.textContent).toBe(`state ${state}`);
    },
  );

  it.each([
    [
      "with its user",
      { id: "7", username: "me", displayName: "Me", avatarUrl: null, isBot: false },
    ],
    ["while its user is being read again", null],
  ] as const)(
    "names a connected session beside Disconnect, never as not connected, %s",
    async (_, user) => {
      appStore.setState({ discordStatus: status("connected"), discordUser: user });
      view = await render(<DiscordSettingsGroup />);
      const title = view.container.querySelector(".setting-row strong");
      const shown = user?.displayName ?? "Discord session kept";
      expect([title?.textContent, title?.getAttribute("title")]).toEqual([shown, shown]);
      expect(
        [...view.container.querySelectorAll(".settings-actions .button")].map((b) => b.textContent),
      ).toEqual(["Discord Connected Games settings", "Disconnect Discord"]);
    },
  );

  it("cancels a sign-in under way from the settings, and both show Connect again", async () => {
    const both = await showBoth(status("authorizing"));
    const cancel = both.container.querySelectorAll<HTMLButtonElement>(".settings-actions .button");
    await act(async () => cancel[1]?.click());
    await act(async () => {
      await vi.waitFor(() => expect(both.commands()).toContain("get_discord_send_history"));
    });
    expect(both.commands().slice(0, 2)).toEqual(["discord_disconnect", "discord_sdk_status"]);
    expect(both.settings()).toEqual([["Connect Discord", false]]);
    expect(both.picker()).toEqual([["Connect Discord", false]]);
    expect(both.container.querySelector(".setting-row strong")?.textContent).toBe(
      "Discord not connected",
    );
  });
});

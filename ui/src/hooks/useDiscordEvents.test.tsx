import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, type FakeShell } from "../testing/fakeShell";
import { status } from "../testing/fixtures";
import { render } from "../testing/render";

let shell: FakeShell | null = null;
afterEach(() => {
  shell?.uninstall();
  shell = null;
});

describe("useDiscordEvents", () => {
  it("answers each event with one reload under strict mode and none after removal", async () => {
    shell = installFakeShell({
      discord_sdk_status: () => status("disconnected"),
      get_discord_send_history: () => [],
    });
    vi.resetModules();
    const { useDiscordEvents } = await import("./useDiscordEvents");
    function Listener() {
      useDiscordEvents();
      return null;
    }
    const view = await render(<Listener />);
    const reloads = () =>
      (shell?.posted ?? []).filter((m) => m.command === "discord_sdk_status").length;

    await act(async () => shell?.deliver("discord://presence-updated", { userId: "1" }));
    expect(reloads()).toBe(1);
    await act(async () => shell?.deliver("discord://message-sent", {}));
    expect(reloads()).toBe(1);

    await view.unmount();
    await act(async () => shell?.deliver("discord://friends-updated", { count: 0 }));
    expect(reloads()).toBe(1);
  });
});

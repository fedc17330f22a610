import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Draft, ScanResult, SendDropToDiscordOutcome } from "../../desktop/models";
import { appStore } from "../../store/appStore";
import { installFakeShell, type FakeShell } from "../../testing/fakeShell";
import { englishSettings, friend, status } from "../../testing/fixtures";
import { render, type Rendered } from "../../testing/render";
import { typeInto } from "../../testing/typeInto";
import { DiscordPage } from "./DiscordPage";

let view: Rendered | null = null;
let shell: FakeShell | null = null;

function pathsDraft(id: string): Draft {
  return {
    id,
    kind: "multiple",
    title: `${id}.zip`,
    entries: [],
    totalBytes: 12,
    textPreview: null,
    imagePreviewDataUrl: null,
    preparedPath: null,
    truncatedPreview: false,
  };
}

const highFinding: ScanResult = {
  scannedFiles: 1,
  skippedFiles: 0,
  scannedBytes: 12,
  findings: [
    {
      id: "f1",
      ruleId: "github-token",
      severity: "high",
      fileName: "a.env",
      line: 1,
      column: 1,
      redactedMatch: "ghp_…xyz",
      message: "",
      canRedact: true,
    },
  ],
  durationMs: 1,
  limitations: [],
};

beforeEach(() => {
  appStore.setState({
    ...appStore.getInitialState(),
    settings: { ...englishSettings, scannerEnabled: true },
    discordStatus: status("connected"),
    discordFriends: [friend("42", "Ana")],
  });
});

afterEach(async () => {
  await view?.unmount();
  view = null;
  shell?.uninstall();
  shell = null;
});

/** Shows the page over `handlers`, with the lookups and actions its tests share. */
async function showPage(handlers: Parameters<typeof installFakeShell>[0]) {
  shell = installFakeShell(handlers);
  view = await render(<DiscordPage />);
  const container = view.container;
  return {
    container,
    button: (label: string) =>
      [...container.querySelectorAll("button")].find((b) => b.textContent === label) ?? null,
    acknowledge: () => container.querySelector<HTMLInputElement>(".acknowledge input"),
    click: (target: Element | null) => act(async () => (target as HTMLElement | null)?.click()),
    waitFor: (check: () => void) => act(async () => vi.waitFor(check)),
  };
}

describe("DiscordPage", () => {
  it("never carries an acknowledgement over to the findings of a draft that arrives later", async () => {
    const answers: ((draft: Draft) => void)[] = [];
    const { container, button, acknowledge, click } = await showPage({
      "dialog.open": () => ["/home/user/a.env"],
      create_draft_from_paths: () => new Promise<Draft>((resolve) => answers.push(resolve)),
      scan_draft: () => highFinding,
    });
    const answerDraft = async (id: string) => {
      await act(async () => {
        await vi.waitFor(() => expect(answers).toHaveLength(1));
      });
      await act(async () => answers.shift()?.(pathsDraft(id)));
      await act(async () => {
        await vi.waitFor(() => expect(acknowledge()).not.toBeNull());
      });
    };

    await click(container.querySelector(".discord-friend-main"));
    await click(button("Choose files"));
    await answerDraft("d1");
    // The second draft is on its way while the first one's findings are still on screen.
    await click(button("Choose files"));
    await click(acknowledge());
    expect(acknowledge()?.checked).toBe(true);
    await answerDraft("d2");

    expect(container.querySelector(".draft-card strong")?.textContent).toBe("d2.zip");
    expect(acknowledge()?.checked).toBe(false);
    expect(button("Send to Ana")?.hasAttribute("disabled")).toBe(true);
  });

  it("clears the acknowledgement when the new drop screen's late draft arrives", async () => {
    const { container, button, acknowledge, click, waitFor } = await showPage({
      "dialog.open": () => ["/home/user/a.env"],
      create_draft_from_paths: () => pathsDraft("d1"),
      scan_draft: () => highFinding,
    });
    await click(container.querySelector(".discord-friend-main"));
    await click(button("Choose files"));
    await waitFor(() => expect(acknowledge()).not.toBeNull());
    await click(acknowledge());
    expect(button("Send to Ana")?.hasAttribute("disabled")).toBe(false);

    // Started on the new drop screen before the user came here, it ends only now.
    await act(async () => {
      appStore.getState().setDraft(pathsDraft("d2"));
      appStore.getState().setScan(highFinding);
    });
    expect(container.querySelector(".draft-card strong")?.textContent).toBe("d2.zip");
    expect(acknowledge()?.checked).toBe(false);
    expect(button("Send to Ana")?.hasAttribute("disabled")).toBe(true);
  });

  it("does not call a draft sent that arrived while an earlier one was being sent", async () => {
    const sends: ((outcome: SendDropToDiscordOutcome) => void)[] = [];
    let drafts = 0;
    const { container, button, click, waitFor } = await showPage({
      "dialog.open": () => ["/home/user/a.log"],
      create_draft_from_paths: () => pathsDraft(`d${++drafts}`),
      scan_draft: () => ({ ...highFinding, findings: [] }),
      send_drop_to_discord_friend: () =>
        new Promise<SendDropToDiscordOutcome>((resolve) => sends.push(resolve)),
      list_history: () => [],
      discord_sdk_status: () => status("connected"),
      discord_get_current_user: () => null,
      discord_list_friends: () => [friend("42", "Ana")],
      get_discord_send_history: () => [],
    });
    const sendButton = () => container.querySelector(".discord-send-footer .button");
    const title = () => container.querySelector(".draft-card strong")?.textContent;

    await click(container.querySelector(".discord-friend-main"));
    await click(button("Choose files"));
    await waitFor(() => expect(title()).toBe("d1.zip"));
    await click(sendButton());
    await waitFor(() => expect(sends).toHaveLength(1));
    // The next draft is prepared while the first one is still on its way.
    await click(button("Choose files"));
    await waitFor(() => expect(title()).toBe("d2.zip"));

    await act(async () =>
      sends[0]?.({
        sent: true,
        recipientId: "42",
        recipientDisplayName: "Ana",
        messageId: "1",
        upload: null,
        errorCode: null,
        errorMessage: null,
      }),
    );
    await waitFor(() => expect(appStore.getState().toasts).toHaveLength(1));
    expect(sendButton()?.textContent).toBe("Send to Ana");
  });
});

describe("DiscordPage after the Discord session ends", () => {
  const connectedCore = {
    discord_send_text: () => ({ messageId: "1", retryAfterSeconds: null }),
    discord_sdk_status: () => status("connected"),
    discord_get_current_user: () => null,
    discord_list_friends: () => [friend("42", "Ana")],
    get_discord_send_history: () => [],
  };

  /** The page with Ana chosen and a link just sent to her. */
  async function afterASend() {
    const page = await showPage(connectedCore);
    await page.click(page.container.querySelector(".discord-friend-main"));
    await typeInto(page.container.querySelector(".discord-link-input input"), "https://a.test/");
    await page.click(page.button("Send to Ana"));
    await page.waitFor(() => expect(page.button("Sent")).not.toBeNull());
    return page;
  }

  it.each(["disconnected", "refreshing", "error"] as const)(
    "lets the chosen friend go once the status reads %s, for good",
    async (state) => {
      const { container } = await afterASend();
      const sendButton = () => container.querySelector(".discord-send-footer .button");

      await act(async () =>
        appStore.setState({ discordStatus: status(state), discordFriends: [] }),
      );
      expect(container.querySelector(".discord-recipient")).toBeNull();
      expect(container.querySelector(".discord-recipient-empty")?.textContent).toBe(
        "Select a friend",
      );
      expect(sendButton()?.textContent).toBe("Select a friend");
      expect(sendButton()?.hasAttribute("disabled")).toBe(true);
      // Only the recipient goes: the link waits for the next one.
      expect(container.querySelector<HTMLInputElement>(".discord-link-input input")?.value).toBe(
        "https://a.test/",
      );

      // A new session starts with no one chosen, even when the same friend is back.
      await act(async () =>
        appStore.setState({
          discordStatus: status("connected"),
          discordFriends: [friend("42", "Ana")],
        }),
      );
      expect(container.querySelector(".discord-recipient")).toBeNull();
      expect(container.querySelector(".discord-friend-row")?.getAttribute("data-selected")).toBe(
        "false",
      );
      expect(sendButton()?.hasAttribute("disabled")).toBe(true);
    },
  );

  it("keeps a chosen friend who only leaves the list of a connected session", async () => {
    const { container, button } = await afterASend();
    await act(async () => appStore.setState({ discordFriends: [] }));
    expect(container.querySelector(".discord-recipient strong")?.textContent).toBe("Ana");
    expect(button("Sent")).not.toBeNull();
  });
});

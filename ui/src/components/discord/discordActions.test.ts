import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Draft, SendDropToDiscordOutcome } from "../../desktop/models";
import { appStore } from "../../store/appStore";
import { installFakeShell, type FakeShell, type Handler } from "../../testing/fakeShell";
import { englishSettings, friend, sendRecord, status } from "../../testing/fixtures";
import { prepareDiscordDraft, sendToDiscordFriend } from "./discordActions";

let shell: FakeShell | null = null;

const ana = friend("100000000000000001", "Ana");

const draft: Draft = {
  id: "d1",
  kind: "text",
  title: "notes.txt",
  entries: [],
  totalBytes: 12,
  textPreview: "hello",
  imagePreviewDataUrl: null,
  preparedPath: null,
  truncatedPreview: false,
};

function outcome(overrides: Partial<SendDropToDiscordOutcome>): SendDropToDiscordOutcome {
  return {
    sent: true,
    recipientId: ana.user.id,
    recipientDisplayName: "Ana",
    messageId: "1",
    upload: null,
    errorCode: null,
    errorMessage: null,
    ...overrides,
  };
}

// What the core has recorded of the sends, the attempt under test included.
const recorded = [{ ...sendRecord("s2"), status: "failed", messageId: null }, sendRecord("s1")];

const refusal = (code: string, message: string) => () => {
  throw { code, message, recoverable: true };
};

function install(handlers: Record<string, Handler>) {
  shell = installFakeShell({
    list_history: () => [],
    discord_sdk_status: () => status("connected"),
    discord_get_current_user: () => null,
    discord_list_friends: () => [],
    get_discord_send_history: () => recorded,
    ...handlers,
  });
  return () => shell?.posted.map((message) => message.command ?? message.op) ?? [];
}

beforeEach(() => {
  appStore.setState({ ...appStore.getInitialState(), settings: englishSettings });
});

afterEach(() => {
  shell?.uninstall();
  shell = null;
});

describe("sendToDiscordFriend", () => {
  // Columns: the case, the draft sent (none: the link), the core, delivered, the error shown,
  // the toasts, whether the upload history was reloaded (after every draft send, whatever its end:
  // an upload may precede a refusal).
  it.each<
    [string, Draft | null, Record<string, Handler>, boolean, object | null, string[], boolean]
  >([
    [
      "a text draft sent as the message itself",
      draft,
      { send_drop_to_discord_friend: () => outcome({}) },
      true,
      null,
      ["File or folder sent to Ana"],
      true,
    ],
    [
      "an undelivered message without a code of its own",
      draft,
      { send_drop_to_discord_friend: () => outcome({ sent: false }) },
      false,
      { code: "DISCORD_MESSAGE_FAILED", message: "Discord refused the message." },
      [],
      true,
    ],
    [
      "a rate-limited message",
      draft,
      {
        send_drop_to_discord_friend: () =>
          outcome({
            sent: false,
            messageId: null,
            errorCode: "DISCORD_RATE_LIMITED",
            errorMessage: "Discord temporarily limited message sending.",
          }),
      },
      false,
      {
        code: "DISCORD_RATE_LIMITED",
        message: "Discord temporarily limited message sending.",
      },
      [],
      true,
    ],
    [
      "a draft send refused before any message",
      draft,
      {
        send_drop_to_discord_friend: refusal(
          "SECRET_ACK_REQUIRED",
          "High and critical findings must be acknowledged.",
        ),
      },
      false,
      {
        code: "DISCORD_FILE_SEND_FAILED",
        message: "High and critical findings must be acknowledged.",
      },
      [],
      true,
    ],
    [
      "a link send",
      null,
      { discord_send_text: () => ({ messageId: "2", retryAfterSeconds: null }) },
      true,
      null,
      ["Link sent to Ana"],
      false,
    ],
    [
      "a refused link send",
      null,
      {
        discord_send_text: refusal(
          "DISCORD_INVALID_INPUT",
          "Discord IDs must be non-empty decimal strings.",
        ),
      },
      false,
      {
        code: "DISCORD_LINK_SEND_FAILED",
        message: "Discord IDs must be non-empty decimal strings.",
      },
      [],
      false,
    ],
  ])("%s", async (_, sentDraft, handlers, delivered, error, toasts, reloadsHistory) => {
    const commands = install(handlers);
    appStore.setState({
      error: { code: "OLD", message: "old", recoverable: true },
      progress: { jobId: "j", stage: "uploading", bytesSent: 1, totalBytes: 2, message: "" },
    });
    const links: string[] = [];
    const result = await sendToDiscordFriend(ana, sentDraft, "https://a.example/", false, (url) =>
      links.push(url),
    );
    expect(result).toBe(delivered);
    const state = appStore.getState();
    expect(
      state.error === null ? null : { code: state.error.code, message: state.error.message },
    ).toEqual(error);
    expect(state.toasts.map((toast) => toast.message)).toEqual(toasts);
    expect(state.progress).toBeNull();
    expect(links).toEqual([]);
    // Every attempt, delivered or not, leaves the sends the core recorded on screen.
    expect(state.discordSends).toEqual(recorded);
    expect(commands().includes("list_history")).toBe(reloadsHistory);
  });
});

describe("prepareDiscordDraft", () => {
  it("drops the previous scan when the new draft's scan fails", async () => {
    install({
      scan_draft: refusal("DRAFT_NOT_FOUND", "The draft no longer exists."),
    });
    appStore.setState({
      settings: { ...englishSettings, scannerEnabled: true },
      scan: {
        scannedFiles: 1,
        skippedFiles: 0,
        scannedBytes: 1,
        findings: [],
        durationMs: 1,
        limitations: [],
      },
    });
    await prepareDiscordDraft(async () => draft);
    const state = appStore.getState();
    expect(state.draft).toBe(draft);
    expect(state.scan).toBeNull();
    expect(state.error).toEqual({
      code: "DISCORD_DRAFT_FAILED",
      message: "The draft no longer exists.",
      recoverable: true,
    });
  });

  it("does not scan with the scanner off", async () => {
    const commands = install({});
    await prepareDiscordDraft(async () => draft);
    expect(commands()).toEqual([]);
    expect(appStore.getState().scan).toBeNull();
  });
});

import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type {
  AppSettings,
  Draft,
  ScanFinding,
  ScanResult,
  SendDropToDiscordOutcome,
  UploadResult,
} from "../../desktop/models";
import { appStore } from "../../store/appStore";
import { installFakeShell, type FakeShell, type Handler } from "../../testing/fakeShell";
import { englishSettings, friend, status } from "../../testing/fixtures";
import { render, type Rendered } from "../../testing/render";
import { typeInto } from "../../testing/typeInto";
import { prepareDiscordDraft } from "../discord/discordActions";
import { DropFlow } from "./DropFlow";

let view: Rendered | null = null;
let shell: FakeShell | null = null;

function textDraft(id: string, title = "snippet.txt"): Draft {
  return {
    id,
    kind: "text",
    title,
    entries: [
      {
        name: title,
        path: null,
        relativePath: null,
        size: 12,
        mimeType: "text/plain",
        isText: true,
      },
    ],
    totalBytes: 12,
    textPreview: "token=abc",
    imagePreviewDataUrl: null,
    preparedPath: null,
    truncatedPreview: false,
  };
}

function finding(id: string, severity: ScanFinding["severity"], canRedact = true): ScanFinding {
  return {
    id,
    ruleId: `rule-${id}`,
    severity,
    fileName: "snippet.txt",
    line: id === "f1" ? 3 : 0,
    column: 1,
    redactedMatch: "ghp_…xyz",
    message: "not shown",
    canRedact,
  };
}

function scanWith(...findings: ScanFinding[]): ScanResult {
  return {
    scannedFiles: 1,
    skippedFiles: 0,
    scannedBytes: 12,
    findings,
    durationMs: 3,
    limitations: [],
  };
}

const link: UploadResult = {
  historyId: "h1",
  service: "tolvane",
  fallbackUsed: false,
  remoteId: "r1",
  shareUrl: "https://drop.test/d/r1",
  expiresAt: "2026-12-18T10:00:00.000Z",
};

const history = [{ id: "h1" }];

/** A promise the test settles itself, for answers that must stay pending for a while. */
function deferred<T>() {
  let resolve: (value: T) => void = () => {};
  let reject: (error: unknown) => void = () => {};
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

async function showFlow(
  handlers: Record<string, Handler> = {},
  { compact = false, settings = {} as Partial<AppSettings> } = {},
) {
  shell = installFakeShell({
    create_draft_from_text: () => textDraft("d1"),
    create_draft_from_paths: () => textDraft("d1", "report.pdf"),
    scan_draft: () => scanWith(),
    start_upload: () => link,
    list_history: () => history,
    "clipboard.writeText": () => null,
    discord_sdk_status: () => status("connected"),
    discord_get_current_user: () => null,
    discord_list_friends: () => [friend("42", "Ana")],
    get_discord_send_history: () => [],
    ...handlers,
  });
  appStore.setState({
    settings: { ...englishSettings, scannerEnabled: true, copyLinkAfterUpload: true, ...settings },
    discordStatus: status("connected"),
    discordFriends: [friend("42", "Ana")],
  });
  view = await render(<DropFlow compact={compact} />);
  const container = view.container;
  const one = <E extends HTMLElement = HTMLElement>(selector: string) =>
    container.querySelector<E>(selector);
  const all = (selector: string) => [...container.querySelectorAll<HTMLElement>(selector)];
  const button = (label: string) =>
    all("button").find((b) => b.textContent === label || b.getAttribute("aria-label") === label) ??
    null;
  const click = (target: HTMLElement | null) => act(async () => target?.click());
  const commands = () =>
    shell?.posted.flatMap((m) => (m.kind === "invoke" ? [m.command] : [m.op])) ?? [];
  const argsOf = (name: string) =>
    shell?.posted.filter((m) => m.command === name || m.op === name).map((m) => m.args) ?? [];
  return { container, one, all, button, click, commands, argsOf };
}

/** Waits until no operation of the flow runs any more. */
async function settle() {
  await act(async () => {
    await vi.waitFor(() => expect(appStore.getState().busy).toBe(false));
  });
}

/** Types a text into the paste box and prepares it. */
async function prepareText(flow: Awaited<ReturnType<typeof showFlow>>, text: string) {
  await typeInto(flow.one(".paste-box textarea"), text);
  await flow.click(flow.button("Preparing locally…"));
  await settle();
}

beforeEach(() => {
  appStore.setState(appStore.getInitialState());
});

afterEach(async () => {
  await view?.unmount();
  view = null;
  shell?.uninstall();
  shell = null;
  vi.useRealTimers();
});

describe("DropFlow drafts", () => {
  it("prepares typed text, shows the scanning line, then the findings in their order", async () => {
    const scan = deferred<ScanResult>();
    const flow = await showFlow({ scan_draft: () => scan.promise });
    expect(flow.one("section")?.className).toBe("drop-empty");
    expect(flow.button("Preparing locally…")?.hasAttribute("disabled")).toBe(true);

    await typeInto(flow.one(".paste-box textarea"), "  token=abc\n");
    await flow.click(flow.button("Preparing locally…"));
    await act(async () => {
      await vi.waitFor(() => expect(flow.commands()).toContain("scan_draft"));
    });
    expect(flow.argsOf("create_draft_from_text")).toEqual([{ text: "  token=abc\n" }]);
    expect(flow.argsOf("scan_draft")).toEqual([{ draftId: "d1" }]);
    expect(appStore.getState().progress).toEqual({
      jobId: "d1",
      stage: "scanning",
      bytesSent: 0,
      totalBytes: 12,
      message: "Scanning locally for secrets…",
    });
    expect(flow.one(".scan-state")?.textContent).toBe("Scanning locally for secrets…");
    expect(flow.one(".draft-card__body")?.textContent).toBe("snippet.txt1 item · 12 B");
    expect((flow.one(".drop-form input") as HTMLInputElement).value).toBe("snippet.txt");

    await act(async () =>
      scan.resolve(scanWith(finding("f1", "high"), finding("f2", "low", false))),
    );
    await settle();
    expect(appStore.getState().progress).toBeNull();
    expect(flow.one(".scan-state")).toBeNull();
    expect(flow.one(".findings-panel__title")?.textContent).toBe("Sensitive items detected2");
    expect(
      flow
        .all(".finding-row")
        .map((row) => [
          row.dataset.severity,
          row.querySelector("small")?.textContent,
          row.querySelector("input")?.disabled,
        ]),
    ).toEqual([
      ["high", "snippet.txt:3 · ghp_…xyz", false],
      ["low", "snippet.txt · ghp_…xyz", true],
    ]);

    // High findings hold back both ways of sharing until acknowledged.
    const shareButtons = () =>
      flow.all(".drop-footer-actions button").map((b) => b.hasAttribute("disabled"));
    expect(shareButtons()).toEqual([true, true]);
    await flow.click(flow.one(".acknowledge input"));
    expect(shareButtons()).toEqual([false, true]);
    await flow.click(flow.one(".discord-friend-main"));
    expect(shareButtons()).toEqual([false, false]);
    expect(flow.all(".drop-footer-actions button")[1]?.textContent).toBe("Send to Ana");
    // The typed text stays in the box for the next draft.
    await flow.click(flow.button("Remove"));
    expect((flow.one(".paste-box textarea") as HTMLTextAreaElement).value).toBe("  token=abc\n");
  });

  it.each([
    ["a blank clipboard", { "clipboard.readText": () => " \n " }, "Paste clipboard", []],
    ["an empty clipboard", { "clipboard.readText": () => null }, "Paste clipboard", []],
    ["a cancelled file dialog", { "dialog.open": () => null }, "Choose files", []],
    ["a cancelled folder dialog", { "dialog.open": () => null }, "Choose a folder", []],
    ["a failing dialog", { "dialog.open": () => Promise.reject("no portal") }, "Choose files", []],
    [
      "files",
      { "dialog.open": () => ["/a.txt", "/b.txt"] },
      "Choose files",
      [{ paths: ["/a.txt", "/b.txt"] }],
    ],
    [
      "a folder",
      { "dialog.open": () => "/srv/logs" },
      "Choose a folder",
      [{ paths: ["/srv/logs"] }],
    ],
    [
      "the clipboard",
      { "clipboard.readText": () => "  x " },
      "Paste clipboard",
      [{ text: "  x " }],
    ],
  ] as [string, Record<string, Handler>, string, unknown[]][])(
    "%s makes the drafts expected",
    async (_, handlers, label, drafts) => {
      const flow = await showFlow(handlers);
      await flow.click(flow.button(label));
      await settle();
      const made = [
        ...flow.argsOf("create_draft_from_paths"),
        ...flow.argsOf("create_draft_from_text"),
      ];
      expect(made).toEqual(drafts);
      expect(appStore.getState().error).toBeNull();
    },
  );

  it("reports sources and drafts that fail with their own codes", async () => {
    const flow = await showFlow({
      "clipboard.readText": () => Promise.reject("clipboard locked"),
      create_draft_from_paths: () => {
        throw { code: "DRAFT_LIMIT", message: "Nothing to share.", recoverable: true };
      },
    });
    await flow.click(flow.button("Paste clipboard"));
    await settle();
    expect(appStore.getState().error).toEqual({
      code: "CLIPBOARD_FAILED",
      message: "clipboard locked",
      recoverable: true,
    });

    // A window drop without a path still asks the core, once, whose refusal shows.
    await act(async () =>
      shell?.deliver("parvela://drag-drop", { paths: [], position: { x: 1, y: 1 } }),
    );
    await settle();
    expect(flow.argsOf("create_draft_from_paths")).toEqual([{ paths: [] }]);
    expect(appStore.getState().error).toEqual({
      code: "DRAFT_FAILED",
      message: "Nothing to share.",
      recoverable: true,
    });
    expect(flow.one("section")?.className).toBe("drop-empty");
  });

  it("never shows the scan of a draft that another has replaced", async () => {
    const first = deferred<ScanResult>();
    const flow = await showFlow({
      create_draft_from_text: () => textDraft("old"),
      create_draft_from_paths: () => textDraft("new", "new.log"),
      scan_draft: ({ draftId }) => (draftId === "old" ? first.promise : scanWith()),
    });
    await typeInto(flow.one(".paste-box textarea"), "secret");
    await flow.click(flow.button("Preparing locally…"));
    await act(async () => {
      await vi.waitFor(() => expect(flow.commands()).toContain("scan_draft"));
    });
    await act(async () => shell?.deliver("parvela://drag-drop", { paths: ["/new.log"] }));
    await act(async () => {
      await vi.waitFor(() => expect(appStore.getState().scan).not.toBeNull());
    });
    await act(async () => first.resolve(scanWith(finding("f1", "critical"))));
    await settle();
    expect(appStore.getState().draft?.id).toBe("new");
    expect(appStore.getState().scan?.findings).toEqual([]);
    expect(flow.one(".findings-panel")).toBeNull();
  });

  it("clears the selection and acknowledgement when the Discord screen's late draft arrives", async () => {
    const flow = await showFlow({ scan_draft: () => scanWith(finding("f1", "high")) });
    await prepareText(flow, "x");
    await flow.click(flow.one(".finding-row input"));
    await flow.click(flow.one(".acknowledge input"));
    expect(flow.button("Create link only")?.hasAttribute("disabled")).toBe(false);
    // Started on the Discord screen before the user came back here, it ends only now.
    await act(() => prepareDiscordDraft(async () => textDraft("d2", "other.txt")));
    expect(flow.one(".draft-card strong")?.textContent).toBe("other.txt");
    expect(flow.one<HTMLInputElement>(".finding-row input")?.checked).toBe(false);
    expect(flow.one<HTMLInputElement>(".acknowledge input")?.checked).toBe(false);
    expect(flow.button("Create link only")?.hasAttribute("disabled")).toBe(true);
  });

  it("skips the scan with the scanner off and says so", async () => {
    const flow = await showFlow({}, { settings: { scannerEnabled: false } });
    expect(flow.one(".warning-banner")?.textContent).toBe(
      "Secret scanning is disabled in advanced settings.",
    );
    await prepareText(flow, "x");
    expect(flow.commands()).not.toContain("scan_draft");
    expect(appStore.getState().scan).toBeNull();
    expect(flow.one(".scan-state")).toBeNull();
    expect(flow.one(".drop-footer > p")?.textContent).toBe(
      "Secret scanning is disabled in advanced settings.",
    );
  });

  it("redacts the selected findings and rescans, also with the scanner off", async () => {
    const flow = await showFlow({
      scan_draft: ({ draftId }) =>
        draftId === "d1"
          ? scanWith(finding("f1", "critical"), finding("f2", "medium"))
          : scanWith(),
      redact_draft: () => textDraft("d2", "snippet.redacted.txt"),
    });
    await prepareText(flow, "x");
    await act(async () =>
      appStore.setState({ settings: { ...appStore.getState().settings, scannerEnabled: false } }),
    );
    expect(flow.button("Redact automatically")?.hasAttribute("disabled")).toBe(true);
    await flow.click(flow.all(".finding-row input")[1] ?? null);
    await flow.click(flow.one(".acknowledge input"));
    await flow.click(flow.button("Redact automatically"));
    await settle();
    expect(flow.argsOf("redact_draft")).toEqual([{ draftId: "d1", findingIds: ["f2"] }]);
    expect(flow.argsOf("scan_draft")).toEqual([{ draftId: "d1" }, { draftId: "d2" }]);
    expect(flow.one(".draft-card strong")?.textContent).toBe("snippet.redacted.txt");
    expect((flow.one(".drop-form input") as HTMLInputElement).value).toBe("snippet.redacted.txt");
    expect(flow.one(".scan-state--clear")?.textContent).toBe(
      "No secret was detected by the active rules.",
    );
    // Selection and acknowledgement belong to the draft they were given for.
    appStore.getState().setScan(scanWith(finding("f1", "critical")));
    await act(async () => {});
    expect(flow.one<HTMLInputElement>(".finding-row input")?.checked).toBe(false);
    expect(flow.one<HTMLInputElement>(".acknowledge input")?.checked).toBe(false);
  });

  it("keeps the draft and its scan when the redaction fails", async () => {
    const flow = await showFlow({
      scan_draft: () => scanWith(finding("f1", "high")),
      redact_draft: () => {
        throw { code: "REDACTION_ERROR", message: "Cannot redact.", recoverable: true };
      },
    });
    await prepareText(flow, "x");
    await flow.click(flow.one(".finding-row input"));
    await flow.click(flow.button("Redact automatically"));
    await settle();
    expect(appStore.getState().error?.code).toBe("REDACT_FAILED");
    expect(appStore.getState().draft?.id).toBe("d1");
    expect(flow.all(".finding-row")).toHaveLength(1);
  });
});

describe("DropFlow in the browser preview", () => {
  function dragEvent(type: string, files: File[] = [], relatedTarget: EventTarget | null = null) {
    const event = new Event(type, { bubbles: true, cancelable: true });
    return Object.assign(event, { dataTransfer: { files }, relatedTarget });
  }

  it("takes the first file as text only when it is text, from the zone and the file input", async () => {
    appStore.setState({ settings: { ...englishSettings, scannerEnabled: false } });
    view = await render(<DropFlow />);
    const zone = view.container.querySelector<HTMLElement>(".drop-zone")!;
    const heading = () => zone.querySelector("h2")?.textContent;

    await act(async () => zone.dispatchEvent(dragEvent("dragenter")));
    expect(zone.dataset.dragging).toBe("true");
    expect(heading()).toBe("Release to prepare the drop");
    // Moving onto a child keeps the highlight, leaving the zone ends it.
    await act(async () => zone.dispatchEvent(dragEvent("dragleave", [], zone.querySelector("h2"))));
    expect(zone.dataset.dragging).toBe("true");
    await act(async () => zone.dispatchEvent(dragEvent("dragleave", [], document.body)));
    expect(zone.dataset.dragging).toBe("false");

    const image = new File([new Uint8Array([137, 80])], "shot.png", { type: "image/png" });
    const drop = dragEvent("drop", [image]);
    await act(async () => zone.dispatchEvent(drop));
    expect(drop.defaultPrevented).toBe(true);
    expect(appStore.getState().draft).toBeNull();

    const input = view.container.querySelector<HTMLInputElement>('input[type="file"]')!;
    expect(input.className).toBe("sr-only");
    expect(input.multiple).toBe(true);
    // jsdom's files cannot read themselves.
    const text = Object.assign(new File(["a=1\n"], "app.env", { type: "text/plain" }), {
      text: async () => "a=1\n",
    });
    const picked = [text, image];
    Object.defineProperty(input, "files", { value: picked, configurable: true });
    await act(async () => input.dispatchEvent(new Event("change", { bubbles: true })));
    await settle();
    expect(appStore.getState().draft).toMatchObject({ title: "app.env", textPreview: "a=1\n" });
  });
});

describe("DropFlow links", () => {
  it("uploads with progress and cancel, copies the link and reloads the history", async () => {
    const upload = deferred<UploadResult>();
    const flow = await showFlow({ start_upload: () => upload.promise, cancel_upload: () => null });
    await prepareText(flow, "x");
    await typeInto(flow.one(".drop-form input"), "  Release notes ");
    await typeInto(flow.one(".drop-form textarea"), " for QA ");
    await typeInto(flow.one(".drop-form select"), "604800");
    await flow.click(flow.button("Create link only"));

    expect(flow.argsOf("start_upload")).toEqual([
      {
        request: {
          draftId: "d1",
          title: "Release notes",
          description: "for QA",
          ttlSeconds: 604_800,
          acknowledgeFindings: false,
        },
      },
    ]);
    const progressText = () => flow.one(".upload-progress")?.textContent;
    const bar = () => flow.one(".progress-track > span")?.style.width;
    expect(progressText()).toBe("Uploading…0%0 B / 12 B");
    // Cancel before the core's first event names the draft; afterwards the real job.
    await flow.click(flow.button("Cancel"));
    await act(async () =>
      shell?.deliver("upload-progress", {
        jobId: "job-7",
        stage: "uploading",
        bytesSent: 1_536,
        totalBytes: 4_096,
        message: "",
      }),
    );
    expect(progressText()).toBe("Uploading…38%1.5 KB / 4 KB");
    expect(bar()).toBe("37.5%");
    await flow.click(flow.button("Cancel"));
    expect(flow.argsOf("cancel_upload")).toEqual([{ jobId: "d1" }, { jobId: "job-7" }]);

    await act(async () => upload.resolve({ ...link, fallbackUsed: true }));
    await settle();
    expect(flow.one("section")?.className).toBe("drop-success");
    expect(flow.one(".share-link code")?.textContent).toBe("https://drop.test/d/r1");
    expect(flow.one("h2")?.textContent).toBe("snippet.txt");
    expect(flow.argsOf("clipboard.writeText")).toEqual([{ text: "https://drop.test/d/r1" }]);
    // The automatic copy shows as copied, without a toast.
    expect(flow.one(".action-row .button--accent")?.textContent).toBe("Link copied");
    expect(appStore.getState().toasts.map((t) => [t.message, t.tone])).toEqual([
      ["Tolvane Drop was unavailable, so the link was created with GoFile.", "warning"],
    ]);
    expect(appStore.getState().history).toEqual(history);
    expect(appStore.getState()).toMatchObject({ busy: false, progress: null, error: null });
  });

  it("reports a failed copy of a new link as such, and still reloads the history", async () => {
    let clipboard: Handler = () => null;
    const flow = await showFlow({ "clipboard.writeText": (args) => clipboard(args) });
    await prepareText(flow, "x");
    await flow.click(flow.button("Create link only"));
    await settle();
    expect(flow.one(".action-row .button--accent")?.textContent).toBe("Link copied");

    await flow.click(flow.button("New drop"));
    clipboard = () => Promise.reject("clipboard owned by another app");
    appStore.setState({ history: [] });
    await prepareText(flow, "y");
    await flow.click(flow.button("Create link only"));
    await settle();
    expect(appStore.getState().error).toEqual({
      code: "COPY_FAILED",
      message: "clipboard owned by another app",
      recoverable: true,
    });
    expect(appStore.getState().history).toEqual(history);
    expect(flow.one(".share-link code")?.textContent).toBe("https://drop.test/d/r1");
    // The earlier link's copy does not stand for this one.
    expect(flow.one(".action-row .button--accent")?.textContent).toBe("Copy link");
    expect(flow.one(".share-link svg")?.classList.contains("lucide-copy")).toBe(true);
  });

  it("leaves the review as it was when the upload fails", async () => {
    const flow = await showFlow({
      start_upload: () => {
        throw { code: "UPLOAD_CANCELLED", message: "Upload cancelled.", recoverable: true };
      },
    });
    await prepareText(flow, "x");
    await flow.click(flow.button("Create link only"));
    await settle();
    expect(appStore.getState().error).toEqual({
      code: "UPLOAD_FAILED",
      message: "Upload cancelled.",
      recoverable: true,
    });
    expect(flow.one("section")?.className).toBe("drop-review");
    expect(flow.commands()).not.toContain("list_history");
  });

  it("copies by hand with a toast and shows it for two seconds", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const flow = await showFlow({}, { settings: { copyLinkAfterUpload: false } });
    await prepareText(flow, "x");
    await flow.click(flow.button("Create link only"));
    await settle();
    const copyButton = () => flow.one(".action-row .button--accent");
    expect(copyButton()?.textContent).toBe("Copy link");
    expect(flow.commands()).not.toContain("clipboard.writeText");

    await flow.click(flow.one(".share-link button"));
    await act(async () => {});
    expect(copyButton()?.textContent).toBe("Link copied");
    expect(appStore.getState().toasts.map((t) => [t.message, t.tone])).toEqual([
      ["Link copied", "success"],
    ]);
    await act(async () => vi.advanceTimersByTime(1_999));
    expect(copyButton()?.textContent).toBe("Link copied");
    await act(async () => vi.advanceTimersByTime(1));
    expect(copyButton()?.textContent).toBe("Copy link");

    await flow.click(flow.button("New drop"));
    expect(flow.one("section")?.className).toBe("drop-empty");
  });

  it("puts the address into a drag twice", async () => {
    const flow = await showFlow();
    await prepareText(flow, "x");
    await flow.click(flow.button("Create link only"));
    await settle();
    const data = new Map<string, string>();
    const event = new Event("dragstart", { bubbles: true });
    Object.assign(event, { dataTransfer: { setData: (k: string, v: string) => data.set(k, v) } });
    const box = flow.one(".share-link");
    expect(box?.getAttribute("draggable")).toBe("true");
    await act(async () => box?.dispatchEvent(event));
    expect(Object.fromEntries(data)).toEqual({
      "text/uri-list": "https://drop.test/d/r1",
      "text/plain": "https://drop.test/d/r1",
    });
  });
});

describe("DropFlow sends to a friend", () => {
  const failedOutcome: SendDropToDiscordOutcome = {
    sent: false,
    recipientId: "42",
    recipientDisplayName: "Ana",
    messageId: null,
    upload: link,
    errorCode: "DISCORD_NOT_CONNECTED",
    errorMessage: "Discord is not connected.",
  };

  it("shows a failed message, retries it and clears the banner", async () => {
    const retry = deferred<unknown>();
    const flow = await showFlow({
      send_drop_to_discord_friend: () => failedOutcome,
      discord_send_text: () => retry.promise,
    });
    await prepareText(flow, "x");
    await typeInto(flow.one(".drop-form input"), "   ");
    await typeInto(flow.one(".drop-form textarea"), "  see line 3 ");
    await flow.click(flow.one(".discord-friend-main"));
    await flow.click(flow.button("Send to Ana"));
    await settle();

    expect(flow.argsOf("send_drop_to_discord_friend")).toEqual([
      {
        request: {
          recipientId: "42",
          note: "see line 3",
          userConfirmed: true,
          upload: {
            draftId: "d1",
            title: "snippet.txt",
            description: "see line 3",
            ttlSeconds: 86_400,
            acknowledgeFindings: false,
          },
        },
      },
    ]);
    expect(flow.commands()).toEqual(expect.arrayContaining(["list_history", "discord_sdk_status"]));
    expect(appStore.getState().error).toEqual({
      code: "DISCORD_NOT_CONNECTED",
      message: "Discord is not connected.",
      recoverable: true,
    });
    expect(flow.one(".success-icon")?.dataset.failed).toBe("true");
    expect(flow.one("h2")?.textContent).toBe("The link is ready, but the DM failed");
    expect(flow.one(".warning-inline")?.textContent).toBe("Discord is not connected.");
    expect(flow.all(".action-row button").map((b) => b.textContent)).toEqual([
      "Retry DM",
      "Copy link",
      "New drop",
    ]);

    await flow.click(flow.button("Retry DM"));
    expect(flow.button("Retry DM")?.hasAttribute("disabled")).toBe(true);
    expect(flow.argsOf("discord_send_text")).toEqual([
      {
        input: {
          recipientId: "42",
          content: "Shared snippet.txt via Parvela\nhttps://drop.test/d/r1",
          userConfirmed: true,
        },
      },
    ]);
    await act(async () => retry.resolve({ messageId: "900", retryAfterSeconds: null }));
    await settle();
    expect(appStore.getState().error).toBeNull();
    expect(flow.one(".success-icon")?.dataset.failed).toBe("false");
    expect(flow.one("h2")?.textContent).toBe("Sent to Ana");
    expect(flow.all(".action-row button").map((b) => b.textContent)).toEqual([
      "Open in Discord",
      "Copy link",
      "New drop",
    ]);
    await flow.click(flow.button("Open in Discord"));
    expect(flow.argsOf("discord_open_message_in_discord")).toEqual([{ messageId: "900" }]);
  });

  it("keeps the banner and the failed face when the retry fails", async () => {
    const flow = await showFlow({
      send_drop_to_discord_friend: () => ({
        ...failedOutcome,
        errorCode: null,
        errorMessage: null,
      }),
      discord_send_text: () => {
        throw { code: "DISCORD_RATE_LIMITED", message: "Slow down.", recoverable: true };
      },
    });
    await prepareText(flow, "x");
    await flow.click(flow.one(".discord-friend-main"));
    await flow.click(flow.button("Send to Ana"));
    await settle();
    expect(appStore.getState().error).toEqual({
      code: "DISCORD_MESSAGE_FAILED",
      message: "Discord refused the message.",
      recoverable: true,
    });
    expect(flow.one(".warning-inline")).toBeNull();
    await flow.click(flow.button("Retry DM"));
    await settle();
    expect(appStore.getState().error?.code).toBe("DISCORD_RETRY_FAILED");
    expect(flow.one(".success-icon")?.dataset.failed).toBe("true");
  });

  it("offers no link for a text sent as the message itself, and sends no note when compact", async () => {
    const flow = await showFlow(
      {
        send_drop_to_discord_friend: () => ({
          ...failedOutcome,
          sent: true,
          messageId: "7",
          upload: null,
          errorCode: null,
          errorMessage: null,
        }),
      },
      { compact: true },
    );
    expect(flow.one(".paste-box")).toBeNull();
    await act(async () => shell?.deliver("parvela://drag-drop", { paths: ["/x"] }));
    await settle();
    expect(flow.one("section")?.className).toBe("drop-review drop-review--compact");
    expect(flow.one(".discord-picker")?.className).toBe("discord-picker discord-picker--compact");
    expect(flow.one(".drop-form textarea")).toBeNull();
    await flow.click(flow.one(".discord-friend-main"));
    await flow.click(flow.button("Send to Ana"));
    await settle();
    expect(flow.argsOf("send_drop_to_discord_friend")[0]).toMatchObject({
      request: { note: "", upload: { description: "" } },
    });
    expect(flow.one("section")?.className).toBe("drop-success drop-success--compact");
    expect(flow.one(".share-link")).toBeNull();
    expect(flow.all(".action-row button").map((b) => b.textContent)).toEqual([
      "Open in Discord",
      "New drop",
    ]);
    await flow.click(flow.button("New drop"));
    expect(flow.one("section")?.className).toBe("drop-empty drop-empty--compact");
  });

  it("lets the chosen friend go when the Discord session ends, for good", async () => {
    const flow = await showFlow();
    await prepareText(flow, "x");
    await flow.click(flow.one(".discord-friend-main"));
    const sendButton = () => flow.all(".drop-footer-actions button")[1];
    expect(sendButton()?.textContent).toBe("Send to Ana");

    await act(async () =>
      appStore.setState({ discordStatus: status("disconnected"), discordFriends: [] }),
    );
    expect(sendButton()?.textContent).toBe("Choose a Discord friend");
    expect(sendButton()?.hasAttribute("disabled")).toBe(true);
    await act(async () =>
      appStore.setState({
        discordStatus: status("connected"),
        discordFriends: [friend("42", "Ana")],
      }),
    );
    expect(flow.one(".discord-friend-row")?.dataset.selected).toBe("false");
    expect(sendButton()?.hasAttribute("disabled")).toBe(true);
  });

  it("shows a rejected send in the banner, stays on the review and reloads what the core recorded", async () => {
    const flow = await showFlow({
      send_drop_to_discord_friend: () => {
        throw { code: "DISCORD_NOT_FRIEND", message: "Not a friend any more.", recoverable: true };
      },
    });
    await prepareText(flow, "x");
    await flow.click(flow.one(".discord-friend-main"));
    appStore.setState({ discordFriends: [] });
    await act(async () => {});
    // The chosen friend has left the list: the button keeps the name.
    await flow.click(flow.button("Send to Ana"));
    await settle();
    expect(appStore.getState().error).toEqual({
      code: "DISCORD_SEND_FAILED",
      message: "Not a friend any more.",
      recoverable: true,
    });
    expect(flow.one("section")?.className).toBe("drop-review");
    const afterSend = flow.commands().slice(flow.commands().indexOf("send_drop_to_discord_friend"));
    expect(afterSend).toEqual(
      expect.arrayContaining(["list_history", "discord_sdk_status", "get_discord_send_history"]),
    );
  });
});

describe("DropFlow subscriptions", () => {
  it("stores every progress record while shown and none once removed", async () => {
    await showFlow();
    const record = { jobId: "j", stage: "uploading", bytesSent: 1, totalBytes: 2, message: "" };
    await act(async () => shell?.deliver("upload-progress", record));
    expect(appStore.getState().progress).toEqual(record);
    // Not busy: the record is kept but not shown.
    expect(view?.container.querySelector(".upload-progress")).toBeNull();

    await view?.unmount();
    view = null;
    await act(async () => shell?.deliver("upload-progress", { ...record, bytesSent: 2 }));
    expect(appStore.getState().progress).toEqual(record);
  });
});

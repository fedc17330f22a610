import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { HistoryItem } from "../../desktop/models";
import { appStore } from "../../store/appStore";
import { installFakeShell, type FakeShell, type Handler } from "../../testing/fakeShell";
import { englishSettings, sendRecord } from "../../testing/fixtures";
import { render, type Rendered } from "../../testing/render";
import { visibleHistory } from "./historyLabels";
import { HistoryPage } from "./HistoryPage";

let view: Rendered | null = null;
let shell: FakeShell | null = null;

function item(id: string, overrides: Partial<HistoryItem> = {}): HistoryItem {
  return {
    id,
    title: `${id}.txt`,
    service: "tolvane",
    legacyService: null,
    remoteId: `remote-${id}`,
    objectKey: null,
    size: 1_536,
    mimeType: "text/plain",
    createdAt: "2026-12-01T10:00:00.000Z",
    // Long past: the badge follows the status alone, never the clock.
    expiresAt: "2020-01-01T00:00:00.000Z",
    deletedAt: null,
    status: "available",
    ...overrides,
  };
}

const coreError = (code: string, message: string) => ({ code, message, recoverable: true });

async function showHistory(history: HistoryItem[], handlers: Record<string, Handler> = {}) {
  shell = installFakeShell(handlers);
  appStore.setState({ settings: englishSettings, history });
  view = await render(<HistoryPage />);
  const container = view.container;
  const all = (selector: string) => [...document.querySelectorAll<HTMLElement>(selector)];
  const one = (selector: string) => document.querySelector<HTMLElement>(selector);
  const click = (node: HTMLElement | null | undefined) => act(async () => node?.click());
  const sent = () => shell?.posted.map((m) => [m.command ?? m.op, m.args]) ?? [];
  return { container, all, one, click, sent };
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

describe("visibleHistory", () => {
  const items = [
    item("a", { title: "Rapport Été.PDF" }),
    item("b", { title: "rapport ete.pdf" }),
    item("c", { title: "two  blanks" }),
  ];
  it.each([
    ["", ["a", "b", "c"]],
    ["RAPPORT", ["a", "b"]],
    ["été", ["a"]],
    ["ete", ["b"]],
    ["  ", ["c"]],
    [" rapport", []],
  ])("search %j keeps %j", (search, ids) => {
    expect(visibleHistory(items, search).map((found) => found.id)).toEqual(ids);
  });
});

describe("HistoryPage rows", () => {
  it("labels services and statuses, and offers actions only on live current rows", async () => {
    const { all } = await showHistory([
      item("tol", { mimeType: "application/zip" }),
      item("gof", { service: "gofile", status: "expired" }),
      item("unk", { status: "unknown" }),
      item("del", { status: "deleted" }),
      item("old", { service: "legacy", legacyService: "Dropzone" }),
      item("anon", { service: "legacy" }),
    ]);
    const rows = all(".history-row:not(.history-row--header)").map((row) => {
      const cells = [...row.children].map((cell) => cell.textContent);
      const badge = row.querySelector<HTMLElement>(".status-badge")?.dataset.status;
      const actions = [...row.querySelectorAll(".history-actions button")].map((b) =>
        b.getAttribute("aria-label"),
      );
      return [cells[1], cells[2], cells[4], badge, actions.join("|")];
    });
    const live = "Create a new link|Delete remotely|More actions";
    expect(rows).toEqual([
      ["Tolvane Drop", "1.5 KB", "Available", "available", live],
      ["GoFile", "1.5 KB", "Expired", "expired", live],
      ["Tolvane Drop", "1.5 KB", "Deleted", "unknown", live],
      ["Tolvane Drop", "1.5 KB", "Deleted", "deleted", "More actions"],
      ["Dropzone", "1.5 KB", "Available", "available", "More actions"],
      ["Legacy service", "1.5 KB", "Available", "available", "More actions"],
    ]);
    // A ZIP shows the archive icon, the refresh icon renews a Tolvane link, copy a GoFile one.
    const icons = all(".history-name > svg").map((svg) => svg.getAttribute("class"));
    expect(icons[0]).toContain("lucide-archive");
    expect(icons[1]).toContain("lucide-file-code");
    const regenerateIcons = all('[aria-label="Create a new link"] svg').map((svg) =>
      svg.getAttribute("class"),
    );
    expect(regenerateIcons[0]).toContain("refresh-cw");
    expect(regenerateIcons[1]).toContain("copy");
  });

  it("lists at most eight sends, with the open button only for a delivered message", async () => {
    const sends = Array.from({ length: 9 }, (_, index) => ({
      ...sendRecord(`s${index}`),
      displayName: `file-${index}`,
      status: index === 1 ? ("uploaded-dm-failed" as const) : ("sent" as const),
      messageId: index === 2 ? null : `30000000000000000${index}`,
    }));
    const { all, click, sent } = await showHistory([], {
      discord_open_message_in_discord: () => {
        throw coreError("DISCORD_NATIVE_ERROR", "The Discord message could not be opened.");
      },
    });
    await act(async () => appStore.setState({ discordSends: sends }));
    const rows = all(".discord-history-row");
    expect(rows).toHaveLength(8);
    expect(rows[0]?.querySelector("small")?.textContent).toMatch(/^To Camille · Dec 1, 2026/);
    expect(
      rows
        .slice(0, 3)
        .map((row) => [
          row.querySelector(".status-badge")?.textContent,
          row.querySelector<HTMLElement>(".status-badge")?.dataset.status,
          row.querySelector("button")?.getAttribute("aria-label") ?? null,
        ]),
    ).toEqual([
      ["Sent", "available", "Open in Discord"],
      ["DM failed", "expired", "Open in Discord"],
      ["Sent", "available", null],
    ]);
    // The empty panel still shows below the sends when no upload is listed.
    expect(all(".empty-panel h2").map((node) => node.textContent)).toEqual(["No shares yet"]);

    await click(rows[1]?.querySelector("button"));
    expect(sent()).toEqual([
      ["discord_open_message_in_discord", { messageId: "300000000000000001" }],
    ]);
    expect(appStore.getState().error).toBeNull();
  });
});

describe("HistoryPage link renewal", () => {
  it("renews for 24 hours, copies the link, reports it and reloads the list", async () => {
    const renewed = [item("a", { status: "available", title: "renewed.txt" })];
    const { one, click, sent } = await showHistory([item("a", { status: "expired" })], {
      regenerate_link: () => ({ shareUrl: "https://drop.test/d/new" }),
      "clipboard.writeText": () => null,
      list_history: () => renewed,
    });
    await click(one('[aria-label="Create a new link"]'));
    expect(sent()).toEqual([
      ["regenerate_link", { historyId: "a", ttlSeconds: 86_400 }],
      ["clipboard.writeText", { text: "https://drop.test/d/new" }],
      ["list_history", {}],
    ]);
    expect(appStore.getState().toasts.map((toast) => [toast.message, toast.tone])).toEqual([
      ["Link copied", "success"],
    ]);
    expect(appStore.getState().history).toEqual(renewed);
  });

  it("stops at the first failure and shows it as a link failure", async () => {
    const { one, click, sent } = await showHistory([item("a")], {
      regenerate_link: () => ({ shareUrl: "https://drop.test/d/new" }),
      "clipboard.writeText": () => {
        throw "Clipboard unavailable.";
      },
    });
    await click(one('[aria-label="Create a new link"]'));
    expect(sent().map(([name]) => name)).toEqual(["regenerate_link", "clipboard.writeText"]);
    expect(appStore.getState().error).toEqual({
      code: "LINK_FAILED",
      message: "Clipboard unavailable.",
      recoverable: true,
    });
    expect(appStore.getState().toasts).toEqual([]);
  });
});

describe("HistoryPage remote deletion", () => {
  const deletedCopy = item("a", { status: "deleted", deletedAt: "2026-12-02T00:00:00.000Z" });

  it("asks first, deletes the confirmed item, reloads and closes the dialog", async () => {
    const { one, all, click, sent } = await showHistory([item("a"), item("b")], {
      delete_remote: () => null,
      list_history: () => [deletedCopy, item("b")],
    });
    await click(all('[aria-label="Delete remotely"]')[0]);
    expect(one('[role="dialog"] h2')?.textContent).toBe("Delete remotely");
    expect(one('[role="dialog"] .dialog-header p')?.textContent).toBe("a.txt");
    expect(sent()).toEqual([]);

    await click(one(".dialog-footer .button--secondary"));
    expect(one('[role="dialog"]')).toBeNull();

    await click(all('[aria-label="Delete remotely"]')[0]);
    await click(one(".dialog-footer .button--danger"));
    expect(sent()).toEqual([
      ["delete_remote", { historyId: "a" }],
      ["list_history", {}],
    ]);
    expect(one('[role="dialog"]')).toBeNull();
    expect(appStore.getState().toasts.map((toast) => toast.message)).toEqual(["Deleted"]);
    expect(all('[aria-label="Delete remotely"]')).toHaveLength(1);
  });

  it("keeps the dialog open on a refused deletion, and retries the same item", async () => {
    let attempts = 0;
    const { one, all, click, sent } = await showHistory([item("a"), item("b")], {
      delete_remote: () => {
        attempts += 1;
        if (attempts === 1) throw coreError("GOFILE_GUEST_TOKEN_MISSING", "Jeton absent.");
        return null;
      },
      list_history: () => [item("a"), deletedCopy],
    });
    await click(all('[aria-label="Delete remotely"]')[1]);
    await click(one(".dialog-footer .button--danger"));
    expect(appStore.getState().error).toEqual({
      code: "DELETE_FAILED",
      message: "Jeton absent.",
      recoverable: true,
    });
    expect(one('[role="dialog"] .dialog-header p')?.textContent).toBe("b.txt");
    expect(one(".dialog-footer .button--danger")?.hasAttribute("disabled")).toBe(false);

    await click(one(".dialog-footer .button--danger"));
    expect(sent().map(([, args]) => args)).toEqual([{ historyId: "b" }, { historyId: "b" }, {}]);
    expect(one('[role="dialog"]')).toBeNull();
  });

  it("reports a failed reload after a deletion without inviting a second deletion", async () => {
    const { one, all, click, sent } = await showHistory([item("a")], {
      delete_remote: () => null,
      list_history: () => {
        throw coreError("DATABASE_ERROR", "The database is locked.");
      },
    });
    await click(all('[aria-label="Delete remotely"]')[0]);
    await click(one(".dialog-footer .button--danger"));
    expect(sent().map(([name]) => name)).toEqual(["delete_remote", "list_history"]);
    expect(appStore.getState().error).toEqual({
      code: "HISTORY_RELOAD_FAILED",
      message: "The database is locked.",
      recoverable: true,
    });
    expect(one('[role="dialog"]')).toBeNull();
    expect(all('[aria-label="Delete remotely"]')).toHaveLength(0);
    expect(one(".status-badge")?.dataset.status).toBe("deleted");
    expect(appStore.getState().toasts.map((toast) => toast.message)).toEqual(["Deleted"]);
  });
});

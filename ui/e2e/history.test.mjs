// The history screen in Chromium over a faked core: search, recent Discord sends, link renewal,
// confirmed remote deletion, both locales and themes, and the narrow window.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { answer, argsOf } from "./support/dropCore.mjs";
import { healthyCore } from "./support/fakeCore.mjs";
import { artifacts, posted, source, text, useHarness } from "./support/pages.mjs";

const TIMEOUT = { timeout: 30_000 };
const harness = useHarness();

function item(id, title, overrides = {}) {
  return {
    id,
    title,
    service: "tolvane",
    legacyService: null,
    remoteId: `r-${id}`,
    objectKey: null,
    size: 1_536,
    mimeType: "text/plain",
    createdAt: "2026-12-01T10:00:00.000Z",
    expiresAt: "2026-12-02T10:00:00.000Z",
    deletedAt: null,
    status: "available",
    ...overrides,
  };
}

const uploads = [
  item("h1", "Rapport Été.txt"),
  item("h2", "frontend-debug.zip", {
    service: "gofile",
    mimeType: "application/zip",
    status: "expired",
  }),
  item("h3", "archive-2019.tar", { service: "legacy", legacyService: null, status: "unknown" }),
];

const sends = [
  {
    id: "s1",
    uploadHistoryId: "h1",
    recipientId: "1",
    recipientDisplayName: "Ana",
    contentKind: "file",
    displayName: "Rapport Été.txt",
    size: 1_536,
    uploadService: "tolvane",
    remoteId: "r-h1",
    status: "sent",
    messageId: "300000000000000001",
    createdAt: "2026-12-01T11:00:00.000Z",
    scanStatus: "clear",
    errorCode: null,
  },
  {
    id: "s2",
    uploadHistoryId: null,
    recipientId: "2",
    recipientDisplayName: "Bo",
    contentKind: "text",
    displayName: "notes.txt",
    size: 12,
    uploadService: null,
    remoteId: null,
    status: "failed",
    messageId: null,
    createdAt: "2026-12-01T09:00:00.000Z",
    scanStatus: "clear",
    errorCode: "DISCORD_NOT_CONNECTED",
  },
];

function core(locale, theme) {
  const answers = healthyCore({ locale, theme });
  answers.get_bootstrap.value.history = uploads;
  answers.get_discord_send_history = { value: sends };
  answers.list_history = { value: uploads };
  return answers;
}

async function openHistory(locale, theme, options = {}) {
  const page = await harness.openDesktop({ answers: core(locale, theme) }, options);
  await page.locator(".sidebar").waitFor();
  await page.locator("nav button").nth(1).click();
  await page.locator(".history-page").waitFor();
  return page;
}

const rowTexts = (page) =>
  page
    .locator(".history-row:not(.history-row--header)")
    .evaluateAll((rows) => rows.map((row) => [...row.children].map((cell) => cell.textContent)));

describe("history screen in the shell", () => {
  it("shows uploads and sends in French, searches, and renews a link", TIMEOUT, async () => {
    const page = await openHistory("fr", "light");
    assert.equal(await source(page, ".history-page .eyebrow"), "Parvela");
    assert.equal(await text(page, ".history-page h1"), "Historique");
    assert.equal(
      await page.locator(".search-field input").getAttribute("placeholder"),
      "Rechercher dans les drops…",
    );
    assert.equal(await text(page, ".discord-history > header"), "Envois Discord récents");
    assert.deepEqual(
      await page
        .locator(".discord-history-row")
        .evaluateAll((rows) =>
          rows.map((row) => [
            row.querySelector("strong").textContent,
            row.querySelector(".status-badge").textContent,
            row.querySelector("button")?.getAttribute("aria-label") ?? null,
          ]),
        ),
      [
        ["Rapport Été.txt", "Envoyé", "Ouvrir dans Discord"],
        ["notes.txt", "Échec DM", null],
      ],
    );
    assert.match(await text(page, ".discord-history-row small >> nth=0"), /^À Ana · 1 déc\. 2026/);
    assert.deepEqual(
      await page
        .locator(".history-row--header > *")
        .evaluateAll((cells) => cells.map((cell) => cell.textContent)),
      ["Nom", "Service d'upload", "Taille", "Créé", "Statut", ""],
    );
    const rows = await rowTexts(page);
    assert.deepEqual(
      rows.map((cells) => [cells[0], cells[1], cells[2], cells[4]]),
      [
        ["Rapport Été.txttext/plain", "Tolvane Drop", "1,5 KB", "Disponible"],
        ["frontend-debug.zipapplication/zip", "GoFile", "1,5 KB", "Expiré"],
        ["archive-2019.tartext/plain", "Ancien service", "1,5 KB", "Supprimé"],
      ],
    );
    assert.equal(
      await text(page, ".history-note"),
      "Toute personne possédant ce lien peut accéder au contenu jusqu'à son expiration.",
    );
    await page.screenshot({ path: `${artifacts}history-fr-light.png`, animations: "disabled" });

    const search = page.locator(".search-field input");
    await search.fill("ÉTÉ");
    assert.deepEqual(
      (await rowTexts(page)).map((cells) => cells[1]),
      ["Tolvane Drop"],
    );
    await search.fill("ete");
    assert.equal(await text(page, ".empty-panel h2"), "Aucun partage pour le moment");
    assert.equal(await page.locator(".discord-history").count(), 1);
    await search.fill("");

    await answer(page, {
      regenerate_link: { value: { shareUrl: "https://gofile.test/d/abc" } },
    });
    await page.getByRole("button", { name: "Régénérer le lien" }).nth(1).click();
    await page.locator(".toast").waitFor();
    assert.equal(await text(page, ".toast"), "Lien copié");
    assert.deepEqual(await argsOf(page, "regenerate_link"), [
      { historyId: "h2", ttlSeconds: 86_400 },
    ]);
    assert.deepEqual(await argsOf(page, "clipboard.writeText"), [
      { text: "https://gofile.test/d/abc" },
    ]);
    await page.waitForFunction(() =>
      window.__fakeCore.posted.some((m) => m.command === "list_history"),
    );

    await page.getByRole("button", { name: "Ouvrir dans Discord" }).click();
    assert.deepEqual(await argsOf(page, "discord_open_message_in_discord"), [
      { messageId: "300000000000000001" },
    ]);
    assert.deepEqual(page.problems, []);
  });

  it(
    "confirms a deletion in English and dark, and keeps the dialog on a refusal",
    TIMEOUT,
    async () => {
      const page = await openHistory("en", "dark", { colorScheme: "dark" });
      await answer(page, {
        delete_remote: {
          error: {
            code: "GOFILE_GUEST_TOKEN_MISSING",
            message: "Le jeton local GoFile est absent.",
            recoverable: true,
          },
        },
      });
      await page.getByRole("button", { name: "Delete remotely" }).nth(1).click();
      const dialog = page.getByRole("dialog");
      assert.equal(await dialog.locator("h2").innerText(), "Delete remotely");
      assert.equal(await dialog.locator(".dialog-header p").innerText(), "frontend-debug.zip");
      assert.equal(
        await dialog.locator(".dialog-copy").innerText(),
        "This permanently removes the remote content. Parvela never deletes the local source file.",
      );
      await page.screenshot({
        path: `${artifacts}history-en-dark-dialog.png`,
        animations: "disabled",
      });

      await dialog.locator(".button--danger").click();
      await page.locator(".error-banner").waitFor();
      assert.equal(await text(page, ".error-banner p"), "Le jeton local GoFile est absent.");
      assert.equal(await dialog.count(), 1);

      const deleted = uploads.map((upload) =>
        upload.id === "h2" ? { ...upload, status: "deleted" } : upload,
      );
      await answer(page, { delete_remote: { value: null }, list_history: { value: deleted } });
      await dialog.locator(".button--danger").click();
      await dialog.waitFor({ state: "detached" });
      assert.equal(await text(page, ".toast"), "Deleted");
      assert.deepEqual(await argsOf(page, "delete_remote"), [
        { historyId: "h2" },
        { historyId: "h2" },
      ]);
      assert.equal(await page.getByRole("button", { name: "Delete remotely" }).count(), 1);

      await page.getByRole("button", { name: "Delete remotely" }).click();
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
      assert.equal((await posted(page)).filter((name) => name === "delete_remote").length, 2);
    },
  );

  it("hides the created column at 980 px and narrower", TIMEOUT, async () => {
    const page = await openHistory("en", "light");
    const created = page.locator(".history-row--header > :nth-child(4)");
    assert.equal(await created.isVisible(), true);
    await page.setViewportSize({ width: 960, height: 760 });
    assert.equal(await created.isVisible(), false);
    await page.screenshot({ path: `${artifacts}history-960.png`, animations: "disabled" });
  });
});

describe("history screen in the browser preview", () => {
  it("shows the synthetic uploads in the dark theme", TIMEOUT, async () => {
    const page = await harness.openPreview("?screen=history&theme=dark");
    await page.locator(".history-table").waitFor();
    assert.equal(await page.locator(".history-row:not(.history-row--header)").count(), 2);
    assert.equal(await page.locator(".discord-history").count(), 0);
    await page.screenshot({ path: `${artifacts}history-preview-dark.png`, animations: "disabled" });
    assert.deepEqual(page.problems, []);
  });
});

// The drop flow in Chromium: over a faked core inside the shell for the main paths, and in the
// browser preview for the compact Zuder Ovev window.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import {
  answer,
  argsOf,
  finding,
  link,
  releaseWhenAsked,
  scan,
  textDraft,
} from "./support/dropCore.mjs";
import { friend, healthyCore } from "./support/fakeCore.mjs";
import { artifacts, boxes, deliver, posted, source, text, useHarness } from "./support/pages.mjs";

const TIMEOUT = { timeout: 30_000 };
const harness = useHarness();

const shot = (page, name) =>
  page.screenshot({ path: `${artifacts}${name}.png`, animations: "disabled" });

function core(settings = {}, answers = {}) {
  return {
    ...healthyCore(settings),
    create_draft_from_text: { value: textDraft("d1") },
    scan_draft: { value: scan() },
    start_upload: { value: link },
    list_history: { value: [] },
    ...answers,
  };
}

/** Types into the paste box and prepares the text; resolves once the review shows. */
async function prepareText(page, label, value = "GET /api 200\ntoken=ghp_x") {
  await page.locator(".paste-box textarea").fill(value);
  await page.getByRole("button", { name: label }).click();
  await page.locator(".drop-review").waitFor();
}

describe("drop flow in the shell", () => {
  it("turns typed text into a link with progress, in French", TIMEOUT, async () => {
    const page = await harness.openDesktop({ answers: core(), held: ["start_upload"] });
    await page.locator(".drop-empty").waitFor();
    assert.equal(await text(page, ".drop-zone h2"), "Déposez ce que vous voulez partager");
    assert.deepEqual(await page.locator(".drop-actions button").allInnerTexts(), [
      "Choisir des fichiers",
      "Choisir un dossier",
      "Coller le presse-papiers",
    ]);
    assert.equal(await page.locator(".warning-banner").count(), 0);
    await shot(page, "drop-empty-fr");

    await prepareText(page, "Préparation locale…");
    assert.deepEqual(await argsOf(page, "create_draft_from_text"), [
      { text: "GET /api 200\ntoken=ghp_x" },
    ]);
    assert.equal(
      await text(page, ".scan-state--clear"),
      "Aucun secret détecté par les règles actives.",
    );
    assert.equal(await text(page, ".text-preview"), "GET /api 200\ntoken=ghp_x");
    assert.equal(await text(page, ".draft-card small"), "1 élément · 4 KB");
    assert.equal(await page.locator(".drop-form input").first().inputValue(), "server-error.log");
    assert.equal(
      await text(page, ".drop-footer-actions .button--accent"),
      "Choisir un ami Discord",
    );
    await page.locator(".drop-form select").selectOption({ label: "3 jours" });
    await page.getByRole("button", { name: "Créer seulement le lien" }).click();

    const panel = page.locator(".upload-progress");
    await panel.waitFor();
    assert.equal(await panel.getAttribute("role"), "status");
    assert.match(await panel.innerText(), /Téléversement…\s+0%\s+0 B \/ 4 KB/);
    await deliver(page, "upload-progress", {
      jobId: "job-1",
      stage: "uploading",
      bytesSent: 1_536,
      totalBytes: 4_096,
      message: "",
    });
    await page.waitForFunction(() =>
      document.querySelector(".upload-progress")?.textContent.includes("38%"),
    );
    assert.equal(
      await page.locator(".progress-track > span").evaluate((bar) => bar.style.width),
      "37.5%",
    );
    assert.equal(await text(page, ".drop-footer .button--danger"), "Annuler");
    await shot(page, "drop-uploading-fr");
    await page.getByRole("button", { name: "Annuler" }).click();
    assert.deepEqual(await argsOf(page, "cancel_upload"), [{ jobId: "job-1" }]);

    await releaseWhenAsked(page, "start_upload");
    await page.locator(".drop-success").waitFor();
    assert.deepEqual(await argsOf(page, "start_upload"), [
      {
        request: {
          draftId: "d1",
          title: "server-error.log",
          description: "",
          ttlSeconds: 259_200,
          acknowledgeFindings: false,
        },
      },
    ]);
    assert.equal(await source(page, ".drop-success .eyebrow"), "Le lien est prêt");
    assert.equal(await text(page, ".drop-success h2"), "server-error.log");
    assert.equal(await text(page, ".share-link code"), link.shareUrl);
    assert.equal(await text(page, ".action-row .button--accent"), "Lien copié");
    assert.deepEqual(await argsOf(page, "clipboard.writeText"), [{ text: link.shareUrl }]);
    assert.ok((await posted(page)).includes("list_history"));
    assert.equal(await page.locator(".share-link").getAttribute("draggable"), "true");
    await shot(page, "drop-link-fr");
    assert.deepEqual(page.problems, []);
  });

  it(
    "reviews findings by severity, waits for the acknowledgement, then redacts",
    TIMEOUT,
    async () => {
      const findings = scan(
        finding("f1", "critical"),
        finding("f2", "low", { line: null, canRedact: false }),
      );
      const page = await harness.openDesktop({
        answers: core({ locale: "en" }, { scan_draft: { value: findings } }),
      });
      await page.locator(".drop-empty").waitFor();
      await prepareText(page, "Preparing locally…");
      await page.locator(".findings-panel").waitFor();
      assert.equal(await text(page, ".findings-panel__title strong"), "Sensitive items detected");
      assert.deepEqual(
        await page
          .locator(".finding-row")
          .evaluateAll((rows) =>
            rows.map((row) => [
              row.dataset.severity,
              row.querySelector(".finding-row__badge").textContent,
              row.querySelector("small").textContent,
              row.querySelector("input").disabled,
            ]),
          ),
        [
          ["critical", "critical", "server-error.log:2 · ghp_…7f3a", false],
          ["low", "low", "server-error.log · ghp_…7f3a", true],
        ],
      );
      const createLink = page.getByRole("button", { name: "Create link only" });
      assert.equal(await createLink.isDisabled(), true);
      await page.locator(".discord-friend-main").first().click();
      assert.equal(await page.getByRole("button", { name: "Send to Ana" }).isDisabled(), true);
      await page.getByLabel("I reviewed these findings and want to continue.").check();
      assert.equal(await createLink.isDisabled(), false);
      assert.equal(await page.getByRole("button", { name: "Send to Ana" }).isDisabled(), false);

      await page.locator(".finding-row input").first().check();
      await page.locator(".findings-panel").scrollIntoViewIfNeeded();
      await shot(page, "drop-findings-en");

      await answer(page, {
        redact_draft: { value: textDraft("d2", "server-error.redacted.log", "token=[REDACTED]") },
        scan_draft: { value: scan() },
      });
      await page.getByRole("button", { name: "Redact automatically" }).click();
      await page.locator(".scan-state--clear").waitFor();
      assert.deepEqual(await argsOf(page, "redact_draft"), [{ draftId: "d1", findingIds: ["f1"] }]);
      assert.deepEqual((await argsOf(page, "scan_draft")).at(-1), { draftId: "d2" });
      assert.equal(await text(page, ".draft-card strong"), "server-error.redacted.log");
      assert.equal(await text(page, ".text-preview"), "token=[REDACTED]");
      assert.equal(await page.locator(".findings-panel").count(), 0);
      assert.deepEqual(page.problems, []);
    },
  );

  it("sends to a friend, shows the failed message and retries it", TIMEOUT, async () => {
    const outcome = {
      sent: false,
      recipientId: "1",
      recipientDisplayName: "Ana",
      messageId: null,
      upload: link,
      errorCode: "DISCORD_NOT_CONNECTED",
      errorMessage: "Discord is not connected.",
    };
    const page = await harness.openDesktop({
      answers: core(
        { locale: "en" },
        {
          send_drop_to_discord_friend: { value: outcome },
          discord_send_text: { value: { messageId: "900", retryAfterSeconds: null } },
        },
      ),
    });
    await page.locator(".drop-empty").waitFor();
    await prepareText(page, "Preparing locally…");
    await page.getByLabel("Description").fill("  the failing request ");
    await page.locator(".discord-friend-main", { hasText: "Ana" }).click();
    assert.equal(
      await page.locator(".discord-friend-row").first().getAttribute("data-selected"),
      "true",
    );
    await page.getByRole("button", { name: "Send to Ana" }).click();

    await page.locator(".drop-success").waitFor();
    assert.deepEqual(await argsOf(page, "send_drop_to_discord_friend"), [
      {
        request: {
          recipientId: "1",
          note: "the failing request",
          userConfirmed: true,
          upload: {
            draftId: "d1",
            title: "server-error.log",
            description: "the failing request",
            ttlSeconds: 86_400,
            acknowledgeFindings: false,
          },
        },
      },
    ]);
    assert.equal(await page.locator(".success-icon").getAttribute("data-failed"), "true");
    assert.equal(await text(page, ".drop-success h2"), "The link is ready, but the DM failed");
    assert.equal(await text(page, ".error-banner p"), "Discord is not connected.");
    assert.equal(await text(page, ".drop-success .warning-inline"), "Discord is not connected.");
    await shot(page, "drop-outcome-failed-en");

    await page.getByRole("button", { name: "Retry DM" }).click();
    await page.waitForFunction(
      () => document.querySelector(".success-icon")?.dataset.failed === "false",
    );
    assert.deepEqual(await argsOf(page, "discord_send_text"), [
      {
        input: {
          recipientId: "1",
          content: `Shared server-error.log via Parvela\n${link.shareUrl}`,
          userConfirmed: true,
        },
      },
    ]);
    assert.equal(await text(page, ".drop-success h2"), "Sent to Ana");
    assert.equal(await page.locator(".error-banner").count(), 0);
    assert.deepEqual(await page.locator(".action-row button").allInnerTexts(), [
      "Open in Discord",
      "Copy link",
      "New drop",
    ]);
    await shot(page, "drop-outcome-sent-en");
    await page.locator(".action-row").getByRole("button", { name: "New drop" }).click();
    await page.locator(".drop-empty").waitFor();
  });
});

describe("drop flow at the review's full width", () => {
  it("keeps the actions on the right when the French footer wraps", TIMEOUT, async () => {
    const page = await harness.openDesktop({ answers: core() });
    await prepareText(page, "Préparation locale…");
    const [footer] = await boxes(page, ".drop-footer");
    const [note] = await boxes(page, ".drop-footer > p");
    const [actions] = await boxes(page, ".drop-footer-actions");
    assert.equal(Math.round(footer.width), 760);
    assert.ok(actions.top >= note.bottom, "the actions wrap below the note");
    assert.equal(Math.round(actions.right), Math.round(footer.right));
  });
});

describe("drop flow in the compact Zuder Ovev window", () => {
  it("keeps each button's icon whole in French", TIMEOUT, async () => {
    const page = await harness.openDesktop({ answers: core() }, { size: "quick-drop" });
    await page.locator(".drop-empty--compact").waitFor();
    assert.equal(await text(page, ".drop-actions .button--ghost"), "Coller le presse-papiers");
    const buttons = await boxes(page, ".drop-actions .button");
    const icons = await boxes(page, ".drop-actions .button svg");
    assert.equal(icons.length, 3);
    icons.forEach((icon, i) => {
      assert.equal(icon.width, 16);
      assert.ok(icon.left >= buttons[i].left && icon.right <= buttons[i].right);
      assert.equal(buttons[i].cut, false);
    });
  });

  it(
    "prepares a dropped text file and makes its link in the browser preview",
    TIMEOUT,
    async () => {
      const page = await harness.openPreview("?window=quick-drop&theme=dark", {
        size: "quick-drop",
      });
      await page.locator(".drop-empty--compact").waitFor();
      assert.equal(await page.locator(".paste-box").count(), 0);
      await shot(page, "quick-empty-dark");

      const zone = page.locator(".drop-zone");
      const transfer = await page.evaluateHandle(() => {
        const data = new DataTransfer();
        data.items.add(new File(["line one\nline two"], "notes.txt", { type: "text/plain" }));
        return data;
      });
      await zone.dispatchEvent("dragenter", { dataTransfer: transfer });
      assert.equal(await zone.getAttribute("data-dragging"), "true");
      assert.equal(await text(page, ".drop-zone h2"), "Relâchez pour préparer le drop");
      await zone.dispatchEvent("drop", { dataTransfer: transfer });

      await page.locator(".drop-review--compact").waitFor();
      assert.equal(await text(page, ".draft-card strong"), "notes.txt");
      assert.equal(await text(page, ".text-preview"), "line one\nline two");
      assert.equal(await page.locator(".drop-form textarea").count(), 0);
      assert.equal(
        await page.locator(".discord-picker").getAttribute("class"),
        "discord-picker discord-picker--compact",
      );
      await shot(page, "quick-review-dark");

      await page.getByRole("button", { name: "Créer seulement le lien" }).click();
      await page.locator(".drop-success--compact").waitFor();
      assert.match(await text(page, ".share-link code"), /^https:\/\/drop\.tolvane\.example\/d\//);
      await shot(page, "quick-link-dark");
      assert.deepEqual(page.problems, []);
    },
  );
});

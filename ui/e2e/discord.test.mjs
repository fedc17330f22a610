// The Discord screen in Chromium over a faked core: a link and a draft sent to a picked friend,
// with their outcomes, dropped links and files, both locales and themes, and the narrow window.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { answer, argsOf, finding, releaseWhenAsked, scan } from "./support/dropCore.mjs";
import { discordStatus, friend, healthyCore } from "./support/fakeCore.mjs";
import { endsInEllipsis, LONG_NAME, sideways } from "./support/layout.mjs";
import { artifacts, boxes, deliver, posted, source, text, useHarness } from "./support/pages.mjs";

const TIMEOUT = { timeout: 30_000 };
const harness = useHarness();

const SHARE_URL = "https://drop.tolvane.test/d/r9";

function pathsDraft(id) {
  const entry = (name) => ({
    name,
    path: `/home/user/${name}`,
    relativePath: null,
    size: 768,
    mimeType: "text/plain",
    isText: true,
  });
  return {
    id,
    kind: "multiple",
    title: "2 files",
    entries: [entry("a.log"), entry("b.log")],
    totalBytes: 1_536,
    textPreview: null,
    imagePreviewDataUrl: null,
    preparedPath: null,
    truncatedPreview: false,
  };
}

function core(locale, theme, answers = {}) {
  return {
    ...healthyCore({ locale, theme }),
    "dialog.open": { value: ["/home/user/a.log", "/home/user/b.log"] },
    create_draft_from_paths: { value: pathsDraft("d1") },
    scan_draft: { value: scan() },
    discord_send_text: { value: { messageId: "400000000000000001", retryAfterSeconds: null } },
    list_history: { value: [] },
    ...answers,
  };
}

async function openDiscord(locale, { theme = "light", answers = {}, held = [] } = {}) {
  const page = await harness.openDesktop({ answers: core(locale, theme, answers), held });
  await page.locator("nav button").nth(2).click();
  await page.locator(".discord-page .discord-friend-row").first().waitFor();
  return page;
}

const sendButton = (page) => page.locator(".discord-send-footer .button");

/** Drops data of the given types on the drop area, as a drag from another application would. */
async function dropData(page, data) {
  const transfer = await page.evaluateHandle((entries) => {
    const dataTransfer = new DataTransfer();
    for (const [type, value] of Object.entries(entries)) dataTransfer.setData(type, value);
    return dataTransfer;
  }, data);
  await page.dispatchEvent(".discord-link-drop", "dragenter", { dataTransfer: transfer });
  assert.equal(await page.locator(".discord-link-drop").getAttribute("data-dragging"), "true");
  await page.dispatchEvent(".discord-link-drop", "drop", { dataTransfer: transfer });
}

describe("Discord screen in the shell", () => {
  it("sends a typed link to the picked friend, in English", TIMEOUT, async () => {
    const page = await openDiscord("en");
    assert.equal(await text(page, ".discord-page h1"), "Discord friends");
    assert.equal(await text(page, ".discord-recipient-empty"), "Select a friend");
    assert.equal(await text(page, ".discord-send-footer .button"), "Select a friend");
    assert.equal(await sendButton(page).isDisabled(), true);

    await page.locator(".discord-friend-main", { hasText: "Ana" }).click();
    assert.equal(await text(page, ".discord-recipient strong"), "Ana");
    assert.equal(await text(page, ".discord-recipient small"), "@ana");
    assert.equal(await text(page, ".discord-send-footer .button"), "Send to Ana");

    const field = page.locator(".discord-link-input input");
    await field.fill("drop.tolvane.test/d/r9");
    assert.equal(await field.getAttribute("aria-invalid"), "true");
    assert.equal(await text(page, ".discord-link-error"), "Use a valid HTTP or HTTPS link.");
    assert.equal(await sendButton(page).isDisabled(), true);
    await field.fill("HTTPS://Drop.Tolvane.TEST");
    assert.equal(await field.getAttribute("aria-invalid"), "false");
    assert.equal(await page.locator(".discord-link-error").count(), 0);
    await page.screenshot({ path: `${artifacts}discord-en-light.png`, animations: "disabled" });

    await sendButton(page).click();
    await page.locator(".toast").waitFor();
    assert.equal(await text(page, ".toast"), "Link sent to Ana");
    assert.equal(await text(page, ".discord-send-footer .button"), "Sent");
    assert.deepEqual(await argsOf(page, "discord_send_text"), [
      {
        input: {
          recipientId: "1",
          content: "https://drop.tolvane.test/",
          userConfirmed: true,
        },
      },
    ]);
    // A link send writes no upload, so the history is not reloaded.
    assert.equal((await posted(page)).includes("list_history"), false);
    await field.fill("https://drop.tolvane.test/d/other");
    assert.equal(await text(page, ".discord-send-footer .button"), "Send to Ana");

    await answer(page, {
      discord_send_text: {
        error: {
          code: "DISCORD_RATE_LIMITED",
          message: "Discord temporarily limited message sending.",
          recoverable: true,
        },
      },
    });
    await sendButton(page).click();
    await page.locator(".error-banner").waitFor();
    assert.equal(
      await text(page, ".error-banner p"),
      "Discord temporarily limited message sending.",
    );
    assert.equal(await text(page, ".discord-send-footer .button"), "Send to Ana");
    assert.deepEqual(page.problems, []);
  });

  it(
    "prepares picked files, waits for the acknowledgement and reports an undelivered message",
    TIMEOUT,
    async () => {
      const page = await openDiscord("fr", {
        answers: {
          scan_draft: { value: scan(finding("f1", "high"), finding("f2", "low")) },
          send_drop_to_discord_friend: {
            value: {
              sent: false,
              recipientId: "2",
              recipientDisplayName: "Bo",
              messageId: null,
              upload: {
                historyId: "h9",
                service: "gofile",
                fallbackUsed: true,
                remoteId: "r9",
                shareUrl: SHARE_URL,
                expiresAt: null,
              },
              errorCode: "DISCORD_NOT_CONNECTED",
              errorMessage: "Connect Discord before selecting a friend or sending a message.",
            },
          },
        },
        held: ["send_drop_to_discord_friend"],
        theme: "dark",
      });
      await page.locator(".discord-friend-main", { hasText: "Bo" }).click();
      await page.getByRole("button", { name: "Choisir des fichiers" }).click();
      await page.locator(".discord-draft").waitFor();
      assert.deepEqual(await argsOf(page, "dialog.open"), [{ multiple: true, directory: false }]);
      assert.deepEqual(await argsOf(page, "create_draft_from_paths"), [
        { paths: ["/home/user/a.log", "/home/user/b.log"] },
      ]);
      assert.equal(await text(page, ".discord-draft .draft-card small"), "2 éléments · 1,5 KB");
      assert.equal(
        await text(page, ".discord-findings"),
        "2 alerte(s) détectée(s) par le scanner local.",
      );
      assert.equal(await page.locator(".discord-link-input input").inputValue(), "Tolvane Drop");
      assert.equal(await sendButton(page).isDisabled(), true);
      await page.locator(".acknowledge input").check();
      assert.equal(await text(page, ".discord-send-footer .button"), "Envoyer à Bo");
      await page.screenshot({
        path: `${artifacts}discord-fr-dark-draft.png`,
        animations: "disabled",
      });

      await sendButton(page).click();
      assert.equal(await text(page, ".discord-send-footer .button"), "Envoi…");
      await deliver(page, "upload-progress", {
        jobId: "j1",
        stage: "uploading",
        bytesSent: 768,
        totalBytes: 1_536,
        message: "",
      });
      await page.locator(".upload-progress").waitFor();
      assert.equal(await text(page, ".upload-progress > div:first-child"), "Téléversement…\n50%");
      await page.screenshot({
        path: `${artifacts}discord-fr-dark-progress.png`,
        animations: "disabled",
      });
      await releaseWhenAsked(page, "send_drop_to_discord_friend");

      await page.locator(".error-banner").waitFor();
      assert.equal(
        await text(page, ".error-banner p"),
        "Connect Discord before selecting a friend or sending a message.",
      );
      assert.equal(
        await text(page, ".toast"),
        "Tolvane Drop était indisponible : le lien a été créé avec GoFile.",
      );
      assert.equal(await page.locator(".upload-progress").count(), 0);
      const [request] = await argsOf(page, "send_drop_to_discord_friend");
      assert.deepEqual(request, {
        request: {
          recipientId: "2",
          note: "",
          userConfirmed: true,
          upload: {
            draftId: "d1",
            title: "2 files",
            description: "",
            ttlSeconds: 86_400,
            acknowledgeFindings: true,
          },
        },
      });
      const after = await posted(page);
      assert.ok(after.includes("list_history"));
      // Delivered or not, the send is recorded: the Discord state and its sends are reloaded.
      assert.equal(after.lastIndexOf("discord_sdk_status") > after.indexOf("list_history"), true);
      assert.equal(
        after.lastIndexOf("get_discord_send_history") > after.indexOf("list_history"),
        true,
      );

      await page.getByRole("button", { name: "Retirer" }).click();
      assert.equal(await page.locator(".discord-link-input input").inputValue(), SHARE_URL);
    },
  );

  it(
    "takes a dropped link, warns about other text, and prepares dropped files",
    TIMEOUT,
    async () => {
      const page = await openDiscord("en");
      await dropData(page, {
        "text/uri-list": "# copied from the browser\r\nhttps://a.example/x\r\nhttps://b.example/",
      });
      assert.equal(
        await page.locator(".discord-link-input input").inputValue(),
        "https://a.example/x",
      );
      assert.equal(await page.locator(".discord-link-drop").getAttribute("data-dragging"), "false");

      await dropData(page, { "text/plain": "see you tomorrow" });
      await page.locator(".toast").waitFor();
      assert.equal(await text(page, ".toast"), "Drop an HTTP(S) link, file or folder.");
      assert.equal(
        await page.locator(".discord-link-input input").inputValue(),
        "https://a.example/x",
      );

      await answer(page, {
        scan_draft: {
          error: { code: "DRAFT_NOT_FOUND", message: "Draft gone.", recoverable: true },
        },
      });
      await deliver(page, "parvela://drag-drop", {
        paths: ["/home/user/a.log"],
        position: { x: 5, y: 5 },
      });
      await page.locator(".error-banner").waitFor();
      assert.equal(await text(page, ".error-banner p"), "Draft gone.");
      assert.equal(await text(page, ".discord-draft strong"), "2 files");
      // The draft was never scanned: no verdict of another draft stands for it.
      assert.equal(await page.locator(".scan-state, .discord-findings").count(), 0);
      assert.deepEqual(await argsOf(page, "create_draft_from_paths"), [
        { paths: ["/home/user/a.log"] },
      ]);
    },
  );
});

describe("Discord screen when the session ends", () => {
  it(
    "lets the chosen friend go on Disconnect and starts the next session with none",
    TIMEOUT,
    async () => {
      const page = await openDiscord("en");
      await page.locator(".discord-friend-main", { hasText: "Ana" }).click();
      await page.locator(".discord-link-input input").fill("https://a.example/");
      assert.equal(await sendButton(page).isDisabled(), false);

      await answer(page, { discord_sdk_status: { value: discordStatus("disconnected") } });
      await page.getByRole("button", { name: "Disconnect Discord" }).click();
      await page.locator(".discord-picker--connect").waitFor();
      assert.ok((await posted(page)).includes("discord_disconnect"));
      assert.equal(await text(page, ".discord-recipient-empty"), "Select a friend");
      assert.equal(await text(page, ".discord-send-footer .button"), "Select a friend");
      assert.equal(await sendButton(page).isDisabled(), true);
      assert.equal(
        await page.locator(".discord-link-input input").inputValue(),
        "https://a.example/",
      );

      await answer(page, { discord_sdk_status: { value: discordStatus("connected") } });
      await deliver(page, "discord://connection-changed", {});
      await page.locator(".discord-friend-row").first().waitFor();
      assert.equal(await page.locator('.discord-friend-row[data-selected="true"]').count(), 0);
      assert.equal(await text(page, ".discord-recipient-empty"), "Select a friend");
      assert.equal(await sendButton(page).isDisabled(), true);
      assert.deepEqual(page.problems, []);
    },
  );
});

/** Whether the element lies whole within the visible part of the scrolling main area. */
async function inView(page, selector) {
  const [main] = await boxes(page, ".main-content");
  const [element] = await boxes(page, selector);
  return element.top >= main.top && element.bottom <= main.bottom;
}

describe("A long friends list", () => {
  for (const count of [40, 200]) {
    for (const width of [1180, 960]) {
      it(
        `keeps the chosen friend and the send button in view with ${count} friends at ${width} px`,
        TIMEOUT,
        async () => {
          const friends = Array.from({ length: count }, (_, i) =>
            friend(String(i + 1), `Friend ${String(i + 1).padStart(3, "0")}`, false),
          );
          const page = await openDiscord("en", {
            answers: { discord_list_friends: { value: friends } },
          });
          await page.setViewportSize({ width, height: 760 });
          const last = page.locator(".discord-friend-row").last();
          await last.scrollIntoViewIfNeeded();
          const name = await last.locator("strong").innerText();
          await last.locator(".discord-friend-main").click();
          await page.locator(".discord-link-input input").fill("https://a.example/");

          assert.equal(await text(page, ".discord-recipient strong"), name);
          assert.equal(await inView(page, ".discord-recipient"), true);
          assert.equal(await text(page, ".discord-send-footer .button"), `Send to ${name}`);
          assert.equal(await inView(page, ".discord-send-footer .button"), true);
          assert.equal(await sendButton(page).isEnabled(), true);
          await page.screenshot({
            path: `${artifacts}discord-${count}-friends-${width}.png`,
            animations: "disabled",
          });
          assert.deepEqual(page.problems, []);
        },
      );
    }
  }
});

const LONG_FRIENDS = [
  friend("1", "Ana", true),
  friend("3", LONG_NAME, false),
  friend("2", "Bo", false),
];

/** Every favourite star lies inside the friend list's box, in reach. */
async function starsInList(page) {
  const [list] = await boxes(page, ".discord-friend-list");
  const stars = await boxes(page, ".discord-favorite");
  assert.equal(stars.length, LONG_FRIENDS.length);
  for (const star of stars) {
    assert.ok(star.left >= list.left && star.right <= list.right, JSON.stringify({ star, list }));
  }
}

describe("A friend's long name", () => {
  for (const [locale, sendTo, sentTo] of [
    ["en", "Send to", "Link sent to"],
    ["fr", "Envoyer à", "Lien envoyé à"],
  ]) {
    for (const width of [1180, 960]) {
      it(
        `ends in "…" and keeps the Discord screen in a ${width} px window, in ${locale}`,
        TIMEOUT,
        async () => {
          const page = await openDiscord(locale, {
            answers: { discord_list_friends: { value: LONG_FRIENDS } },
          });
          await page.setViewportSize({ width, height: 760 });
          await starsInList(page);
          const row = page.locator(".discord-friend-row", { hasText: "ThisIs" });
          await endsInEllipsis(row.locator("strong"), LONG_NAME);
          assert.deepEqual(await sideways(page, ".discord-page"), []);

          await row.locator(".discord-friend-main").click();
          await page.locator(".discord-link-input input").fill("https://a.example/");
          await endsInEllipsis(page.locator(".discord-recipient strong"), LONG_NAME);
          await endsInEllipsis(
            page.locator(".discord-send-footer .button__label"),
            `${sendTo} ${LONG_NAME}`,
          );
          await starsInList(page);
          assert.deepEqual(await sideways(page, ".discord-page"), []);
          await page.screenshot({
            path: `${artifacts}discord-long-name-${locale}-${width}.png`,
            animations: "disabled",
          });

          await sendButton(page).click();
          await page.locator(".toast").waitFor();
          // A notice is shown whole, on as many lines as it needs.
          assert.equal(await source(page, ".toast span"), `${sentTo} ${LONG_NAME}`);
          const [toast] = await boxes(page, ".toast");
          assert.ok(toast.left >= 0 && toast.right <= width, JSON.stringify(toast));
          assert.deepEqual(await sideways(page, ".toast-region"), []);
          assert.deepEqual(page.problems, []);
        },
      );
    }

    it(`ends in "…" and keeps the quick window at 520 px, in ${locale}`, TIMEOUT, async () => {
      const page = await harness.openDesktop(
        {
          answers: core(locale, "light", {
            discord_list_friends: { value: LONG_FRIENDS },
            send_drop_to_discord_friend: {
              value: {
                sent: true,
                recipientId: "3",
                recipientDisplayName: LONG_NAME,
                messageId: "400000000000000002",
                upload: null,
                errorCode: null,
                errorMessage: null,
              },
            },
          }),
        },
        { size: "quick-drop" },
      );
      await page.locator(".drop-actions .button").first().click();
      await page.locator(".discord-friend-row").first().waitFor();
      await starsInList(page);
      await page.locator(".discord-friend-main", { hasText: "ThisIs" }).click();
      await endsInEllipsis(page.locator(".drop-footer .button__label"), `${sendTo} ${LONG_NAME}`);
      assert.deepEqual(await sideways(page, ".quick-content"), []);
      await page.screenshot({
        path: `${artifacts}quick-long-name-${locale}.png`,
        animations: "disabled",
      });

      await page.locator(".drop-footer .button--accent").click();
      await page.locator(".drop-success").waitFor();
      assert.ok((await text(page, ".drop-success h2")).replaceAll("\n", "").endsWith(LONG_NAME));
      assert.deepEqual(await sideways(page, ".quick-content"), []);
      assert.deepEqual(page.problems, []);
    });
  }
});

describe("Discord screen in the browser preview", () => {
  it("reads a dropped text file and ignores other files", TIMEOUT, async () => {
    const page = await harness.openPreview("?screen=discord&theme=light");
    await page.locator(".discord-link-drop").waitFor();
    const dropFile = async (name, type) => {
      const transfer = await page.evaluateHandle(
        ([fileName, fileType]) => {
          const dataTransfer = new DataTransfer();
          dataTransfer.items.add(new File(["GET /api 200\n"], fileName, { type: fileType }));
          return dataTransfer;
        },
        [name, type],
      );
      await page.dispatchEvent(".discord-link-drop", "drop", { dataTransfer: transfer });
    };
    await dropFile("photo.png", "image/png");
    assert.equal(await page.locator(".discord-draft").count(), 0);
    await dropFile("trace.log", "text/plain");
    await page.locator(".discord-draft").waitFor();
    assert.equal(await text(page, ".discord-draft strong"), "trace.log");
    assert.equal(await text(page, ".discord-draft .draft-card small"), "1 élément · 13 B");
    assert.equal(
      await text(page, ".scan-state--clear"),
      "Aucun secret détecté par les règles actives.",
    );
    assert.deepEqual(page.problems, []);
  });

  it("stacks the picker above the send surface at 860 px and narrower", TIMEOUT, async () => {
    const page = await harness.openPreview("?screen=discord&theme=dark");
    await page.locator(".discord-workspace").waitFor();
    const columns = () =>
      page
        .locator(".discord-workspace")
        .evaluate((grid) => getComputedStyle(grid).gridTemplateColumns.split(" ").length);
    assert.equal(await columns(), 2);
    await page.setViewportSize({ width: 820, height: 760 });
    assert.equal(await columns(), 1);
    await page.screenshot({ path: `${artifacts}discord-820-dark.png`, animations: "disabled" });
    assert.deepEqual(page.problems, []);
  });
});

// The settings screen in Chromium over a faked core: changes applied at once and saved in the
// background, the shortcut recorder, refusals and their rollback, the Discord row, both locales
// and themes, and the narrow window.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { answer, argsOf } from "./support/dropCore.mjs";
import { discordStatus, friend, healthyCore, settings } from "./support/fakeCore.mjs";
import { endsInEllipsis, LONG_NAME, sideways } from "./support/layout.mjs";
import { artifacts, posted, text, useHarness } from "./support/pages.mjs";

const TIMEOUT = { timeout: 30_000 };
const harness = useHarness();

const refusal = (code, message) => ({ error: { code, message, recoverable: true } });

async function openSettings(overrides = {}, answers = {}, options = {}) {
  const page = await harness.openDesktop(
    { answers: { ...healthyCore(overrides), ...answers } },
    options,
  );
  await page.locator(".sidebar__settings").click();
  await page.locator(".settings-page").waitFor();
  // The core stores what it is given.
  await page.evaluate(() => {
    const fake = window.__fakeCore;
    const post = window.webkit.messageHandlers.parvela.postMessage;
    window.webkit.messageHandlers.parvela.postMessage = (message) => {
      if (message.command === "save_settings" && !("error" in (fake.answers.save_settings ?? {})))
        fake.answers.save_settings = { value: message.args.settings };
      return post(message);
    };
  });
  return page;
}

const recorder = (page) => page.locator(".shortcut-recorder");
const savedSettings = async (page) => (await argsOf(page, "save_settings")).map((a) => a.settings);

describe("settings screen in the shell", () => {
  it(
    "shows the sections in French and applies a theme, then English, at once",
    TIMEOUT,
    async () => {
      const page = await openSettings({ theme: "light" });
      assert.equal(await text(page, ".settings-surface__header h1"), "Paramètres");
      assert.deepEqual(await page.locator(".settings-group > h2").allInnerTexts(), [
        "Thème",
        "Langue",
        "Sécurité",
        "Raccourci Zuder Ovev",
        "Confidentialité locale",
        "Bibliothèque Discord",
      ]);
      assert.deepEqual(await page.locator(".segmented button").allInnerTexts(), [
        "Système",
        "Clair",
        "Sombre",
        "Français",
        "English",
      ]);
      assert.deepEqual(
        await page
          .locator(".toggle")
          .evaluateAll((toggles) =>
            toggles.map((t) => [t.getAttribute("aria-label"), t.getAttribute("aria-checked")]),
          ),
        [
          ["Scanner les secrets avant l'envoi", "true"],
          ["Scanner les fichiers texte dans les archives prises en charge", "false"],
          ["Copier le lien après un upload réussi", "true"],
        ],
      );
      assert.equal(await text(page, ".shortcut-recorder kbd"), "Ctrl + Maj + Espace");
      assert.equal(await page.locator(".warning-banner").count(), 0);
      await page.screenshot({ path: `${artifacts}settings-fr-light.png`, animations: "disabled" });

      await page.getByRole("button", { name: "Sombre" }).click();
      assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "dark");
      await page.getByRole("switch", { name: "Scanner les secrets avant l'envoi" }).click();
      assert.equal(
        await text(page, ".warning-banner"),
        "Le scanner de secrets est désactivé dans les paramètres avancés.",
      );
      await page.getByRole("button", { name: "English" }).click();
      assert.equal(await page.evaluate(() => document.documentElement.lang), "en");
      assert.equal(await text(page, ".settings-surface__header h1"), "Settings");
      assert.equal(await text(page, ".sidebar__settings"), "Settings");

      await page.waitForFunction(
        () => window.__fakeCore.posted.filter((m) => m.command === "save_settings").length === 3,
      );
      assert.deepEqual(await savedSettings(page), [
        settings({ theme: "dark" }),
        settings({ theme: "dark", scannerEnabled: false }),
        settings({ theme: "dark", scannerEnabled: false, locale: "en" }),
      ]);
      assert.equal((await posted(page)).includes("register_quick_drop_shortcut"), false);
      await page.screenshot({ path: `${artifacts}settings-en-dark.png`, animations: "disabled" });
      assert.deepEqual(page.problems, []);
    },
  );

  it(
    "records a shortcut, installs it before saving it, and shows it everywhere",
    TIMEOUT,
    async () => {
      const page = await openSettings({ locale: "en" });
      await recorder(page).click();
      assert.equal(await text(page, ".shortcut-recorder kbd"), "…");
      assert.equal(await recorder(page).getAttribute("data-recording"), "true");
      await page.keyboard.press("Shift");
      assert.equal(await page.locator(".shortcut-error").count(), 0);
      await page.keyboard.press("KeyA");
      assert.equal(
        await text(page, ".shortcut-error"),
        "Use at least Command, Control or Alt with another key.",
      );
      await page.keyboard.press("Control+Shift+KeyK");
      await page.waitForFunction(
        () => document.querySelector(".shortcut-recorder span")?.textContent === "Shortcut active",
      );
      assert.equal(await text(page, ".shortcut-recorder kbd"), "Ctrl + Shift + K");
      assert.equal(await text(page, ".quick-button kbd"), "Ctrl + Shift + K");
      const order = (await posted(page)).filter((name) =>
        ["register_quick_drop_shortcut", "save_settings"].includes(name),
      );
      assert.deepEqual(order, ["register_quick_drop_shortcut", "save_settings"]);
      assert.deepEqual(await argsOf(page, "register_quick_drop_shortcut"), [
        {
          shortcut: "CommandOrControl+Shift+K",
          fallbackShortcut: "CommandOrControl+Shift+Space",
        },
      ]);

      await recorder(page).click();
      await page.keyboard.press("Control+Escape");
      assert.equal(await text(page, ".shortcut-recorder kbd"), "Ctrl + Shift + K");
      assert.equal((await argsOf(page, "save_settings")).length, 1);
    },
  );

  it("shows the previous values again when the core refuses", TIMEOUT, async () => {
    const page = await openSettings(
      { locale: "en" },
      {
        register_quick_drop_shortcut: refusal(
          "SHORTCUT_UNAVAILABLE",
          "This shortcut is unavailable. Choose another key combination.",
        ),
      },
    );
    await recorder(page).click();
    await page.keyboard.press("Alt+F5");
    await page.locator(".error-banner").waitFor();
    assert.equal(
      await text(page, ".error-banner p"),
      "This shortcut is unavailable. Choose another key combination.",
    );
    assert.equal(await text(page, ".shortcut-recorder kbd"), "Ctrl + Shift + Space");
    assert.equal(
      await text(page, ".shortcut-recorder span"),
      "Click, then press your key combination.",
    );
    assert.equal((await posted(page)).includes("save_settings"), false);

    const retention = page.getByRole("spinbutton", { name: "Keep history for" });
    await retention.click();
    await page.locator(".settings-surface__header").click();
    assert.equal((await posted(page)).includes("save_settings"), false);

    await answer(page, {
      save_settings: refusal("INVALID_INPUT", "History retention must be between 1 and 3650 days."),
    });
    await retention.fill("");
    await retention.press("Enter");
    await page.waitForFunction(() =>
      document.querySelector(".error-banner p")?.textContent.startsWith("History"),
    );
    assert.deepEqual(await savedSettings(page), [
      settings({ locale: "en", historyRetentionDays: 0 }),
    ]);
    assert.equal(await retention.inputValue(), "90");
  });

  for (const [state, kept, buttons, title] of [
    ["connected", true, ["Discord Connected Games settings", "Disconnect Discord"], "Me"],
    ["disconnected", false, ["Connect Discord"], "Discord not connected"],
    ["error", true, ["Retry"], "Discord session kept"],
  ]) {
    it(`offers the Discord actions of a ${state} client`, TIMEOUT, async () => {
      const page = await openSettings(
        { locale: "en" },
        {
          discord_sdk_status: {
            value: { ...discordStatus(state, kept), message: `Client ${state}.` },
          },
          discord_disconnect: { value: discordStatus("disconnected") },
        },
      );
      const row = page.locator(".settings-discord .setting-row");
      assert.deepEqual(await row.locator(".button").allInnerTexts(), buttons);
      assert.equal(await row.locator("small").innerText(), `Client ${state}.`);
      assert.equal(await row.locator("strong").innerText(), title);
      if (state === "connected") {
        await answer(page, { discord_sdk_status: { value: discordStatus("disconnected") } });
        await row.getByRole("button", { name: "Disconnect Discord" }).click();
        await row.getByRole("button", { name: "Connect Discord" }).waitFor();
        assert.ok((await posted(page)).includes("discord_disconnect"));
      } else {
        assert.equal(await row.locator(".button--primary").isEnabled(), true);
      }
    });
  }

  it("disables Connect while the library is not configured", TIMEOUT, async () => {
    const page = await openSettings(
      { locale: "en" },
      { discord_sdk_status: { value: { ...discordStatus("disconnected"), configured: false } } },
    );
    assert.equal(await page.getByRole("button", { name: "Connect Discord" }).isDisabled(), true);
  });
});

describe("the signed-in user's long name in the settings", () => {
  for (const locale of ["en", "fr"]) {
    for (const width of [1180, 960]) {
      it(`ends in "…" and nothing sticks out at ${width} px, in ${locale}`, TIMEOUT, async () => {
        const page = await openSettings(
          { locale },
          { discord_get_current_user: { value: friend("7", LONG_NAME, false).user } },
        );
        await page.setViewportSize({ width, height: 760 });
        const row = page.locator(".settings-discord .setting-row");
        await endsInEllipsis(row.locator("strong"), LONG_NAME);
        assert.equal(await row.locator(".button").count(), 2);
        assert.deepEqual(await sideways(page, ".main-content"), []);
        await row.scrollIntoViewIfNeeded();
        await page.screenshot({
          path: `${artifacts}settings-long-name-${locale}-${width}.png`,
          animations: "disabled",
        });
        assert.deepEqual(page.problems, []);
      });
    }
  }
});

describe("settings screen in the browser preview", () => {
  it("stacks its groups in one column at 860 px and narrower", TIMEOUT, async () => {
    const page = await harness.openPreview("?screen=settings&theme=dark");
    await page.locator(".settings-grid").waitFor();
    const columns = () =>
      page
        .locator(".settings-grid")
        .evaluate((grid) => getComputedStyle(grid).gridTemplateColumns.split(" ").length);
    assert.equal(await columns(), 2);
    await page.setViewportSize({ width: 820, height: 760 });
    assert.equal(await columns(), 1);
    await page.screenshot({ path: `${artifacts}settings-820-dark.png`, animations: "disabled" });
    assert.deepEqual(page.problems, []);
  });
});

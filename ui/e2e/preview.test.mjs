// The browser preview of both windows: texts, classes, data attributes, themes and navigation.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { artifacts, source, text, useHarness } from "./support/pages.mjs";

const TIMEOUT = { timeout: 30_000 };
const harness = useHarness();

const attribute = (page, selector, name) => page.locator(selector).getAttribute(name);
const rootAttribute = (page, name) =>
  page.evaluate((n) => document.documentElement.getAttribute(n), name);

/**
 * Switches the emulated desktop colour scheme and waits until the page has heard the change: a
 * listener added after the page's own runs after it.
 */
async function switchScheme(page, colorScheme) {
  await page.evaluate(() => {
    window.__schemeChanged = new Promise((resolve) =>
      matchMedia("(prefers-color-scheme: dark)").addEventListener("change", resolve, {
        once: true,
      }),
    );
  });
  await page.emulateMedia({ colorScheme });
  await page.evaluate(() => window.__schemeChanged);
}

describe("main window in the browser preview", () => {
  it("shows the French frame with its exact texts, classes and badges", TIMEOUT, async () => {
    const page = await harness.openPreview("?theme=light");
    await page.locator(".app-frame").waitFor();

    assert.equal(await rootAttribute(page, "data-theme"), "light");
    assert.equal(await rootAttribute(page, "lang"), "fr");
    assert.equal(await text(page, ".titlebar__brand"), "Parvela");
    assert.equal(await attribute(page, ".titlebar", "class"), "titlebar drag-region");
    assert.deepEqual(
      await page
        .locator(".titlebar__controls button")
        .evaluateAll((buttons) =>
          buttons.map((b) => [b.getAttribute("aria-label"), b.getAttribute("type")]),
        ),
      [
        ["Réduire", "button"],
        ["Agrandir", "button"],
        ["Fermer la fenêtre", "button"],
      ],
    );
    assert.equal(
      await attribute(page, ".titlebar__controls", "class"),
      "titlebar__controls no-drag",
    );
    assert.equal(await text(page, ".workspacebar span"), "Mes partages");
    assert.equal(await attribute(page, ".workspacebar button", "aria-label"), "Nouveau drop");
    assert.equal(
      await text(page, ".demo-ribbon"),
      "Mode aperçu local — amis synthétiques, aucun envoi réseau",
    );

    assert.equal(await source(page, ".sidebar__section-label"), "Partage rapide");
    const entries = await page
      .locator('nav[aria-label="Main navigation"] button')
      .evaluateAll((buttons) =>
        buttons.map((b) => [b.innerText.replace(/\s+/g, " ").trim(), b.dataset.active]),
      );
    assert.deepEqual(entries, [
      ["Nouveau drop", "true"],
      ["Historique 2", "false"],
      ["Amis Discord 1", "false"],
    ]);
    assert.equal(await text(page, ".quick-button span"), "Zuder Ovev");
    assert.equal(await text(page, ".quick-button kbd"), "Ctrl + Maj + Espace");
    assert.equal(await text(page, ".sidebar__settings"), "Paramètres");
    assert.equal(await attribute(page, ".sidebar__settings", "data-active"), "false");

    assert.equal(await source(page, ".main-content .page-header .eyebrow"), "Partage rapide");
    assert.equal(await text(page, ".main-content h1"), "Nouveau drop");
    assert.equal(
      await text(page, ".page-header p:not(.eyebrow)"),
      "Fichiers, dossier, texte ou image — rien n'est envoyé avant votre confirmation.",
    );
    assert.equal(await page.locator(".error-banner").count(), 0);
    assert.equal(await attribute(page, ".toast-region", "aria-live"), "polite");

    await page.screenshot({ path: `${artifacts}main-light.png`, animations: "disabled" });
    assert.deepEqual(page.problems, []);
  });

  it("moves between screens from the sidebar and the workspace bar", TIMEOUT, async () => {
    const page = await harness.openPreview();
    const active = () =>
      page
        .locator('.sidebar [data-active="true"]')
        .evaluateAll((items) => items.map((i) => i.innerText.trim()));
    await page.locator(".sidebar").waitFor();

    await page.getByRole("button", { name: /Historique/ }).click();
    assert.deepEqual(await active(), ["Historique\n2"]);
    assert.equal(await page.locator(".main-content .history-page").count(), 1);

    await page.locator(".sidebar__settings").click();
    assert.deepEqual(await active(), ["Paramètres"]);

    await page.locator(".workspacebar button").click();
    assert.deepEqual(await active(), ["Nouveau drop"]);
    assert.equal(await text(page, ".main-content h1"), "Nouveau drop");
  });

  it("opens on the screen and theme its address asks for", TIMEOUT, async () => {
    const page = await harness.openPreview("?screen=history&theme=dark", { colorScheme: "light" });
    await page.locator(".app-frame").waitFor();
    assert.equal(await rootAttribute(page, "data-theme"), "dark");
    assert.equal(await attribute(page, 'nav button[aria-current="page"]', "data-active"), "true");
    assert.match(await text(page, 'nav button[aria-current="page"]'), /Historique/);

    const ignored = await harness.openPreview("?screen=nowhere&theme=sepia");
    await ignored.locator(".app-frame").waitFor();
    assert.equal(await rootAttribute(ignored, "data-theme"), "light");
    assert.match(await text(ignored, 'nav button[data-active="true"]'), /Nouveau drop/);
  });

  it("follows the desktop colour scheme for the theme 'system'", TIMEOUT, async () => {
    const page = await harness.openPreview("", { colorScheme: "dark" });
    await page.locator(".app-frame").waitFor();
    assert.equal(await rootAttribute(page, "data-theme"), "dark");
    await switchScheme(page, "light");
    assert.equal(await rootAttribute(page, "data-theme"), "light");
    await switchScheme(page, "dark");
    assert.equal(await rootAttribute(page, "data-theme"), "dark");
    const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    assert.equal(background, "rgb(15, 15, 16)");
    await page.screenshot({ path: `${artifacts}main-dark.png`, animations: "disabled" });

    const fixed = await harness.openPreview("?theme=light", { colorScheme: "dark" });
    await fixed.locator(".app-frame").waitFor();
    assert.equal(await rootAttribute(fixed, "data-theme"), "light");
    await switchScheme(fixed, "light");
    await switchScheme(fixed, "dark");
    assert.equal(await rootAttribute(fixed, "data-theme"), "light");
  });
});

describe("Zuder Ovev window in the browser preview", () => {
  for (const theme of ["light", "dark"]) {
    it(`shows the compact frame in the ${theme} theme`, TIMEOUT, async () => {
      const page = await harness.openPreview(`?window=quick-drop&theme=${theme}`, {
        size: "quick-drop",
      });
      await page.locator(".quick-frame").waitFor();
      assert.equal(await rootAttribute(page, "data-theme"), theme);
      assert.equal(await text(page, ".titlebar__brand"), "Zuder Ovev");
      assert.deepEqual(
        await page
          .locator(".titlebar__controls button")
          .evaluateAll((buttons) =>
            buttons.map((b) => [b.className, b.getAttribute("aria-label")]),
          ),
        [["titlebar__close", "Fermer la fenêtre"]],
      );
      assert.equal(await page.locator(".sidebar, .workspacebar, .app-frame").count(), 0);
      assert.equal(await page.locator(".quick-content").count(), 1);
      assert.equal(await page.locator(".demo-ribbon").count(), 1);
      await page.screenshot({
        path: `${artifacts}quick-drop-${theme}.png`,
        animations: "disabled",
      });
      assert.deepEqual(page.problems, []);
    });
  }
});

describe("responsive frame", () => {
  it("narrows the sidebar at 980 px and keeps only icons at 720 px", TIMEOUT, async () => {
    const page = await harness.openPreview();
    await page.locator(".sidebar").waitFor();
    const width = () =>
      page.locator(".sidebar").evaluate((aside) => aside.getBoundingClientRect().width);
    assert.equal(await width(), 312);
    await page.setViewportSize({ width: 960, height: 700 });
    assert.equal(await width(), 280);
    await page.setViewportSize({ width: 700, height: 700 });
    assert.equal(await width(), 72);
    assert.equal(await page.locator("nav small").first().isVisible(), false);
    assert.equal(await page.locator(".sidebar__section-label").isVisible(), false);
  });
});

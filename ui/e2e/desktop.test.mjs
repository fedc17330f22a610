// The frame inside the desktop shell, over a faked native side of the page bridge: English texts,
// window operations, the error banner and the Discord events.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { healthyCore, discordStatus, friend } from "./support/fakeCore.mjs";
import { artifacts, boxes, deliver, posted, source, text, useHarness } from "./support/pages.mjs";

const TIMEOUT = { timeout: 30_000 };
const harness = useHarness();

const shellOps = async (page) => (await posted(page)).filter((name) => name.startsWith("window."));

describe("main window in the shell", () => {
  it("shows the English frame without the preview ribbon", TIMEOUT, async () => {
    const page = await harness.openDesktop({
      answers: healthyCore({ locale: "en", shortcut: "CommandOrControl+Alt+K" }),
    });
    await page.locator(".app-frame").waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.lang), "en");
    assert.equal(await page.locator(".demo-ribbon").count(), 0);
    assert.deepEqual(
      await page
        .locator(".titlebar__controls button")
        .evaluateAll((buttons) => buttons.map((b) => b.getAttribute("aria-label"))),
      ["Minimize", "Maximize", "Close window"],
    );
    assert.equal(await text(page, ".workspacebar span"), "My shares");
    assert.equal(await source(page, ".sidebar__section-label"), "Quick share");
    assert.deepEqual(
      await page
        .locator("nav button")
        .evaluateAll((buttons) => buttons.map((b) => b.innerText.replace(/\s+/g, " ").trim())),
      // A deleted item still counts; no favourite, no Discord badge.
      ["New drop", "History 1", "Discord friends"],
    );
    assert.equal(await text(page, ".quick-button kbd"), "Ctrl + Alt + K");
    assert.equal(await text(page, ".sidebar__settings"), "Settings");
    assert.equal(await text(page, ".page-header h1"), "New drop");
    assert.deepEqual(page.problems, []);
  });

  it("keeps the Zuder Ovev button on one row at the narrowest main window", TIMEOUT, async () => {
    for (const locale of ["fr", "en"]) {
      const page = await harness.openDesktop({ answers: healthyCore({ locale }) });
      await page.setViewportSize({ width: 960, height: 760 });
      await page.locator(".quick-button kbd").waitFor();
      const [button] = await boxes(page, ".quick-button");
      const [label, hint] = await boxes(page, ".quick-button span, .quick-button kbd");
      for (const part of [label, hint]) {
        assert.equal(part.lines, 1, locale);
        assert.ok(part.right <= button.right, locale);
      }
      assert.equal(label.cut, false, locale);
    }
  });

  it(
    "drives the window through the bridge, never from a title-bar button press",
    TIMEOUT,
    async () => {
      const page = await harness.openDesktop({ answers: healthyCore() });
      await page.locator(".titlebar").waitFor();
      const box = await page.locator(".titlebar__brand").boundingBox();

      await page.mouse.move(box.x + 200, box.y + 8);
      await page.mouse.down();
      await page.mouse.up();
      await page.locator('.titlebar [aria-label="Réduire"]').click();
      await page.locator('.titlebar [aria-label="Agrandir"]').click();
      await page.locator(".titlebar__close").click();
      await page.locator(".titlebar__brand").dblclick();
      await page.locator(".titlebar").click({ button: "right", position: { x: 400, y: 10 } });
      await page.locator(".quick-button").click();

      assert.deepEqual(await shellOps(page), [
        "window.label",
        "window.startDragging",
        "window.minimize",
        "window.toggleMaximize",
        "window.close",
        "window.startDragging",
        "window.startDragging",
        "window.toggleMaximize",
      ]);
      assert.ok((await posted(page)).includes("show_quick_drop"));
    },
  );

  it("shows the boot screen until the core has answered", TIMEOUT, async () => {
    const page = await harness.openDesktop({
      answers: healthyCore(),
      delays: { get_bootstrap: 1500 },
    });
    await page.locator(".boot-screen").waitFor();
    assert.equal(await text(page, ".boot-screen"), "Parvela");
    assert.equal(
      await page
        .locator(".boot-screen svg")
        .getAttribute("class")
        .then((c) => c.includes("spin")),
      true,
    );
    await page.locator(".app-frame").waitFor();
    assert.equal(await page.locator(".boot-screen").count(), 0);
  });

  it("shows a failed start in the error banner, which closes and comes back", TIMEOUT, async () => {
    const answers = {
      ...healthyCore(),
      get_bootstrap: {
        error: { code: "DATABASE_ERROR", message: "La base est verrouillée.", recoverable: true },
      },
    };
    const page = await harness.openDesktop({ answers });
    const banner = page.locator(".error-banner");
    await banner.waitFor();
    assert.equal(await banner.getAttribute("role"), "alert");
    assert.equal(await banner.locator("strong").innerText(), "Une erreur est survenue");
    assert.equal(await banner.locator("p").innerText(), "La base est verrouillée.");
    assert.doesNotMatch(await banner.innerText(), /DATABASE_ERROR/);
    await page.screenshot({ path: `${artifacts}main-error-light.png`, animations: "disabled" });

    await banner.getByRole("button", { name: "Fermer" }).click();
    assert.equal(await banner.count(), 0);

    await page.evaluate(() => {
      window.__fakeCore.answers.discord_sdk_status = { error: "Discord bridge stopped." };
    });
    await deliver(page, "discord://connection-changed", { state: "error" });
    await banner.waitFor();
    assert.equal(await banner.locator("p").innerText(), "Discord bridge stopped.");
  });

  it("reloads the Discord state on each change event", TIMEOUT, async () => {
    const page = await harness.openDesktop({ answers: healthyCore() });
    await page.locator(".sidebar").waitFor();
    const discordEntry = page.locator("nav button").nth(2);
    assert.equal(await discordEntry.locator("small").count(), 0);

    await page.evaluate(
      (friends) => {
        window.__fakeCore.answers.discord_list_friends = { value: friends };
      },
      [friend("1", "Ana", true), friend("2", "Bo", true), friend("3", "Cy", false)],
    );
    await deliver(page, "discord://friends-updated", { count: 3 });
    await discordEntry.locator("small").waitFor();
    assert.equal(await discordEntry.locator("small").innerText(), "2");

    await page.evaluate((state) => {
      window.__fakeCore.answers.discord_sdk_status = { value: state };
    }, discordStatus("disconnected"));
    await deliver(page, "discord://connection-changed", { state: "disconnected" });
    await discordEntry.locator("small").waitFor({ state: "detached" });
    const statusCalls = (await posted(page)).filter((name) => name === "discord_sdk_status");
    assert.equal(statusCalls.length, 3);
  });
});

describe("Zuder Ovev window in the shell", () => {
  it("has no maximise on double click and only the close button", TIMEOUT, async () => {
    const page = await harness.openDesktop(
      { answers: healthyCore({ locale: "en", theme: "dark" }) },
      { size: "quick-drop" },
    );
    await page.locator(".quick-frame").waitFor();
    assert.equal(await text(page, ".titlebar__brand"), "Zuder Ovev");
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "dark");
    await page.locator(".titlebar__brand").dblclick();
    await page.locator('[aria-label="Close window"]').click();
    assert.deepEqual(await shellOps(page), [
      "window.label",
      "window.startDragging",
      "window.startDragging",
      "window.close",
    ]);
  });
});

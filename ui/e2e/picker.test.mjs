// The Discord friend picker in Chromium, inside the drop flow's review over a faked core: search,
// favourites, and the connect face.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { answer, argsOf, scan, textDraft } from "./support/dropCore.mjs";
import { discordStatus, friend, healthyCore } from "./support/fakeCore.mjs";
import { artifacts, posted, useHarness } from "./support/pages.mjs";

const TIMEOUT = { timeout: 30_000 };
const harness = useHarness();

function named(id, displayName, username, isFavorite = false) {
  const base = friend(id, displayName, isFavorite);
  return { ...base, user: { ...base.user, username } };
}

const friends = [
  named("1", "Zoé", "zoe", true),
  named("2", "Café Crew", "crew"),
  named("3", "Bob", "cafeteria"),
  named("4", "Ana", "ana"),
];

async function openReview(settings, answers = {}) {
  const page = await harness.openDesktop({
    answers: {
      ...healthyCore(settings),
      discord_list_friends: { value: friends },
      create_draft_from_text: { value: textDraft("d1") },
      scan_draft: { value: scan() },
      ...answers,
    },
  });
  await page.locator(".paste-box textarea").fill("hello");
  await page.locator(".paste-box button").click();
  await page.locator(".drop-review").waitFor();
  return page;
}

const names = (page) => page.locator(".discord-friend-copy strong").allInnerTexts();
const groups = (page) =>
  page.locator(".discord-friend-group").evaluateAll((labels) => labels.map((l) => l.textContent));

describe("Discord friend picker", () => {
  it("searches without accents or case and pins a friend, in French", TIMEOUT, async () => {
    const page = await openReview({});
    const search = page.getByLabel("Rechercher un ami…");
    assert.deepEqual(await groups(page), ["Favoris", "Tous les amis"]);
    assert.deepEqual(await names(page), ["Zoé", "Café Crew", "Bob", "Ana"]);

    await search.fill("  CAFE ");
    assert.deepEqual(await groups(page), ["Tous les amis"]);
    assert.deepEqual(await names(page), ["Café Crew", "Bob"]);
    await search.fill("zzz");
    assert.equal(
      await page.locator(".discord-friend-list").innerText(),
      "Aucun ami correspondant.",
    );
    await search.fill("");

    // The core answers the reload with its own order: favourites first.
    await answer(page, {
      discord_list_friends: {
        value: [friends[0], { ...friends[3], isFavorite: true }, friends[1], friends[2]],
      },
    });
    const star = page.getByRole("button", { name: "Épingler cet ami" }).last();
    await star.click();
    await page.waitForFunction(
      () => document.querySelectorAll('.discord-favorite[data-active="true"]').length === 2,
    );
    assert.deepEqual(await argsOf(page, "discord_set_favorite"), [
      { input: { userId: "4", favorite: true } },
    ]);
    assert.deepEqual(await names(page), ["Zoé", "Ana", "Café Crew", "Bob"]);
    assert.equal(
      await page.locator(".discord-favorite").nth(1).getAttribute("aria-label"),
      "Retirer des favoris",
    );
    // The sidebar's badge counts the favourites of the reloaded list.
    assert.equal(await page.locator("nav button").nth(2).locator("small").innerText(), "2");

    await page.locator(".discord-friend-main").nth(2).click();
    assert.equal(
      await page.locator(".discord-friend-row").nth(2).getAttribute("data-selected"),
      "true",
    );
    assert.equal(
      await page.locator(".drop-footer-actions .button--accent").innerText(),
      "Envoyer à Café Crew",
    );
    await page.locator(".discord-picker").scrollIntoViewIfNeeded();
    await page.screenshot({ path: `${artifacts}picker-fr.png`, animations: "disabled" });
    assert.deepEqual(page.problems, []);
  });

  it("shows the connect face in English and a refused connect in the banner", TIMEOUT, async () => {
    const page = await openReview(
      { locale: "en" },
      {
        discord_sdk_status: { value: discordStatus("disconnected") },
        discord_connect: {
          error: {
            code: "DISCORD_NOT_CONFIGURED",
            message:
              "The Discord chat library needs an approved application ID and its library files.",
            recoverable: true,
          },
        },
      },
    );
    const picker = page.locator(".discord-picker--connect");
    await picker.waitFor();
    assert.equal(await picker.locator("strong").innerText(), "Send directly to a Discord friend");
    const connect = picker.getByRole("button", { name: "Connect Discord" });
    await connect.click();
    await page.locator(".error-banner").waitFor();
    assert.equal(
      await page.locator(".error-banner p").innerText(),
      "The Discord chat library needs an approved application ID and its library files.",
    );
    const statusCalls = (await posted(page)).filter((name) => name === "discord_sdk_status");
    assert.equal(statusCalls.length, 1);

    await answer(page, {
      discord_connect: { value: discordStatus("authorizing") },
      discord_sdk_status: { value: discordStatus("authorizing") },
    });
    await connect.click();
    const authorizing = picker.getByRole("button", { name: "Authorizing…" });
    await authorizing.waitFor();
    assert.equal(await authorizing.isDisabled(), true);
    await page.screenshot({ path: `${artifacts}picker-connect-en.png`, animations: "disabled" });
  });
});

// Shared set-up of the end-to-end tests: one static server over the built page, one browser.
import { existsSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before } from "node:test";
import { fileURLToPath } from "node:url";
import { launchChromium } from "./browser.mjs";
import { fakeCoreScript } from "./fakeCore.mjs";
import { serveFolder } from "./server.mjs";

// The build's output folder: CMake's own, else the one of a plain `npm run build`.
const dist = process.env.PARVELA_UI_DIST ?? fileURLToPath(new URL("../../dist/", import.meta.url));
export const artifacts = fileURLToPath(new URL("../../../test-artifacts/ui/", import.meta.url));

export const WINDOW_SIZES = {
  main: { width: 1180, height: 760 },
  "quick-drop": { width: 520, height: 620 },
};

export async function startHarness() {
  if (!existsSync(join(dist, "index.html"))) {
    throw new Error(`No built page in ${dist}: run npm run build first`);
  }
  mkdirSync(artifacts, { recursive: true });
  const server = await serveFolder(dist);
  const browser = await launchChromium();
  const pages = [];

  /** Opens the page as the browser preview (query: the address's query string). */
  async function openPreview(query = "", { size = "main", colorScheme = "light" } = {}) {
    const page = await newPage(size, colorScheme);
    await page.goto(`${server.origin}/index.html${query}`);
    return page;
  }

  /** Opens the page as the desktop shell would show it, over a faked core. */
  async function openDesktop(core, { size = "main", colorScheme = "light" } = {}) {
    const page = await newPage(size, colorScheme);
    await page.addInitScript({ content: fakeCoreScript({ label: size, ...core }) });
    await page.goto(
      `${server.origin}/index.html${size === "quick-drop" ? "?window=quick-drop" : ""}`,
    );
    return page;
  }

  async function newPage(size, colorScheme) {
    const context = await browser.newContext({ viewport: WINDOW_SIZES[size], colorScheme });
    const page = await context.newPage();
    page.setDefaultTimeout(10_000);
    const problems = [];
    page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
    page.on("console", (message) => {
      if (message.type() === "error") problems.push(`console error: ${message.text()}`);
    });
    page.problems = problems;
    pages.push(page);
    return page;
  }

  async function stop() {
    await Promise.allSettled(pages.map((page) => page.context().close()));
    await browser.close();
    await server.close();
  }

  return { openPreview, openDesktop, stop };
}

/** What the fake core received: command names and shell operations, in order. */
export function posted(page) {
  return page.evaluate(() =>
    window.__fakeCore.posted.map((message) => message.command ?? message.op),
  );
}

export function deliver(page, event, payload) {
  return page.evaluate(([name, data]) => window.__PARVELA__.deliver(name, data), [event, payload]);
}

/** Starts the harness before the file's tests and stops it after them. */
export function useHarness() {
  const harness = {};
  before(async () => Object.assign(harness, await startHarness()));
  after(async () => harness.stop?.());
  return harness;
}

export const text = (page, selector) => page.locator(selector).innerText();

/** Each matching element's box on the page and the number of lines its text takes. */
export const boxes = (page, selector) =>
  page.locator(selector).evaluateAll((nodes) =>
    nodes.map((node) => {
      const { left, right, top, bottom, width } = node.getBoundingClientRect();
      const range = document.createRange();
      range.selectNodeContents(node);
      const lines = new Set([...range.getClientRects()].map((line) => Math.round(line.top))).size;
      return { left, right, top, bottom, width, lines, cut: node.scrollWidth > node.clientWidth };
    }),
  );

// Source text, before the stylesheet upper-cases labels.
export const source = (page, selector) =>
  page.locator(selector).evaluate((node) => node.textContent);

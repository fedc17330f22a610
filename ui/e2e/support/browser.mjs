// Debian's Chromium driven by playwright-core; never a downloaded browser.
import { existsSync } from "node:fs";
import { chromium } from "playwright-core";

function chromiumPath() {
  const candidates = [
    process.env.PARVELA_CHROMIUM,
    "/usr/lib/chromium/chromium",
    "/usr/bin/chromium",
  ];
  const found = candidates.find((path) => path && existsSync(path));
  if (!found) throw new Error("Chromium not found: install Debian's chromium package.");
  return found;
}

export function launchChromium() {
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    timeout: 30_000,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
    ],
  });
}

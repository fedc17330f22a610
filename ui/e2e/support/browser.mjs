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

// Chromium reaches out to Google on its own (autofill, sign-in, component and variations
// updates) even with background networking, component updates and sync off, which playwright-core
// already asks for; its --disable-features list cannot be extended either, as a second
// --disable-features replaces the first. So the browser's resolver answers "not found" for every
// name but the loopback ones the tests use, and nothing leaves the machine.
const LOOPBACK_ONLY = "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.0.0.1";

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
      LOOPBACK_ONLY,
    ],
  });
}

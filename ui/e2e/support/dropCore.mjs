// Records of the drop flow's end-to-end tests, as the core would answer them.

export function textDraft(
  id,
  title = "server-error.log",
  textPreview = "GET /api 200\ntoken=ghp_x",
) {
  return {
    id,
    kind: "text",
    title,
    entries: [
      {
        name: title,
        path: null,
        relativePath: null,
        size: 4_096,
        mimeType: "text/plain",
        isText: true,
      },
    ],
    totalBytes: 4_096,
    textPreview,
    imagePreviewDataUrl: null,
    preparedPath: null,
    truncatedPreview: false,
  };
}

export function finding(id, severity, { line = 2, canRedact = true } = {}) {
  return {
    id,
    ruleId: `${severity}-token`,
    severity,
    fileName: "server-error.log",
    line,
    column: 7,
    redactedMatch: "ghp_…7f3a",
    message: "",
    canRedact,
  };
}

export function scan(...findings) {
  return {
    scannedFiles: 1,
    skippedFiles: 0,
    scannedBytes: 4_096,
    findings,
    durationMs: 4,
    limitations: [],
  };
}

export const link = {
  historyId: "h2",
  service: "tolvane",
  fallbackUsed: false,
  remoteId: "r2",
  shareUrl: "https://drop.tolvane.test/d/r2",
  expiresAt: "2026-12-18T10:00:00.000Z",
};

/** Waits until the page has sent `name` to the fake core, then lets its answer go. */
export async function releaseWhenAsked(page, name) {
  await page.waitForFunction((n) => window.__fakeCore.waiting[n]?.length > 0, name);
  await page.evaluate((n) => window.__fakeCore.release(n), name);
}

/** The arguments of every `name` message the page sent, in order. */
export function argsOf(page, name) {
  return page.evaluate(
    (n) =>
      window.__fakeCore.posted
        .filter((message) => message.command === n || message.op === n)
        .map((message) => message.args),
    name,
  );
}

/** Replaces some answers of the fake core. */
export function answer(page, answers) {
  return page.evaluate((next) => Object.assign(window.__fakeCore.answers, next), answers);
}

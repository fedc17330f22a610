import { describe, expect, it } from "vitest";
import type { Draft, ScanResult, ScanSeverity } from "../../desktop/models";
import {
  needsAcknowledgement,
  previewText,
  progressFigures,
  retryMessage,
  uploadRequest,
} from "./dropModel";

const draft = (textPreview: string | null = null): Draft => ({
  id: "d1",
  kind: "text",
  title: "notes.txt",
  entries: [],
  totalBytes: 10,
  textPreview,
  imagePreviewDataUrl: null,
  preparedPath: null,
  truncatedPreview: false,
});

const scanOf = (...severities: ScanSeverity[]): ScanResult => ({
  scannedFiles: 1,
  skippedFiles: 0,
  scannedBytes: 10,
  findings: severities.map((severity, index) => ({
    id: `f${index}`,
    ruleId: "rule",
    severity,
    fileName: "notes.txt",
    line: 1,
    column: 1,
    redactedMatch: "ab…yz",
    message: "",
    canRedact: true,
  })),
  durationMs: 1,
  limitations: [],
});

describe("needsAcknowledgement", () => {
  it.each([
    [null, false],
    [scanOf(), false],
    [scanOf("low", "medium"), false],
    [scanOf("low", "high"), true],
    [scanOf("critical"), true],
  ])("%# is %s", (scan, expected) => {
    expect(needsAcknowledgement(scan)).toBe(expected);
  });
});

describe("previewText", () => {
  // Cut in UTF-16 code units: the emoji takes two.
  const long = "😀" + "x".repeat(1_000);
  it.each([
    [null, false, null],
    ["", false, null],
    ["short", true, "short"],
    [long, false, long.slice(0, 900)],
    [long, true, long.slice(0, 360)],
  ])("%#", (text, compact, expected) => {
    const shown = previewText(draft(text), compact);
    expect(shown).toBe(expected);
    if (shown !== null) expect(shown.length).toBeLessThanOrEqual(compact ? 360 : 900);
  });
});

describe("uploadRequest and retryMessage", () => {
  it.each([
    ["  Rapport  ", "Rapport"],
    ["   ", "notes.txt"],
    ["", "notes.txt"],
  ])("title %j is shared as %j", (title, shared) => {
    const fields = { title, description: "  why \n", lifetimeSeconds: 3_600, acknowledged: true };
    expect(uploadRequest(draft(), fields)).toEqual({
      draftId: "d1",
      title: shared,
      description: "why",
      ttlSeconds: 3_600,
      acknowledgeFindings: true,
    });
    expect(retryMessage(title, draft(), "https://x.test/d/1")).toBe(
      `Shared ${shared} via Parvela\nhttps://x.test/d/1`,
    );
  });

  it("names a share without title or draft 'a file'", () => {
    expect(retryMessage(" ", null, "u")).toBe("Shared a file via Parvela\nu");
  });
});

describe("progressFigures", () => {
  it.each([
    [0, 0, 0, 4],
    [50, 0, 0, 4],
    [0, 200, 0, 0],
    [50, 200, 25, 25],
    [2, 3, 67, (2 / 3) * 100],
    [1, 200, 1, 0.5],
    [300, 200, 100, 100],
  ])("%d of %d bytes: %d%%, bar %d%%", (bytesSent, totalBytes, percent, barWidth) => {
    const figures = progressFigures({
      jobId: "j",
      stage: "uploading",
      bytesSent,
      totalBytes,
      message: "",
    });
    expect(figures.percent).toBe(percent);
    expect(figures.barWidth).toBeCloseTo(barWidth, 10);
  });
});

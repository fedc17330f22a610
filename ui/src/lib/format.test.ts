import { describe, expect, it } from "vitest";
import { DesktopError } from "../desktop/desktopError";
import { errorMessage, formatBytes, formatDateTime, normalizeSearchText } from "./format";

// Intl's French format separates groups with a narrow no-break space.
const NNBSP = "\u202f";

describe("formatBytes", () => {
  it.each<[number, "fr" | "en" | undefined, string]>([
    [0, "en", "0 B"],
    [1_023, "en", "1023 B"],
    [1_023, "fr", "1023 B"],
    [1_024, "en", "1 KB"],
    [1_536, "en", "1.5 KB"],
    [1_536, "fr", "1,5 KB"],
    [18_420, "en", "18 KB"],
    [4_864_320, "en", "4.64 MB"],
    [4_864_320, "fr", "4,64 MB"],
    [4_864_320, undefined, "4,64 MB"],
    [262_144_000, "en", "250 MB"],
    [1_047_552, "en", "1,023 KB"],
    [1_048_064, "fr", `1${NNBSP}023,5 KB`],
    [5 * 1024 ** 4, "en", "5 TB"],
    [3 * 1024 ** 5, "en", "3,072 TB"],
  ])("%d bytes in %s give %s", (bytes, locale, text) => {
    expect(formatBytes(bytes, locale)).toBe(text);
  });
});

describe("formatDateTime", () => {
  it("uses the French and US formats with a medium date and a short time", () => {
    const time = "2026-03-05T14:07:00.000Z";
    const date = new Date(time);
    const options = { dateStyle: "medium", timeStyle: "short" } as const;
    expect(formatDateTime(time, "fr")).toBe(new Intl.DateTimeFormat("fr-FR", options).format(date));
    expect(formatDateTime(time, "en")).toBe(new Intl.DateTimeFormat("en-US", options).format(date));
    expect(formatDateTime(time, "fr")).not.toBe(formatDateTime(time, "en"));
  });

  it("shows a text that is no time as it came instead of throwing", () => {
    expect(formatDateTime("not a time", "en")).toBe("not a time");
  });
});

describe("errorMessage", () => {
  it.each<[unknown, string]>([
    [new DesktopError("X", "from the core", true), "from the core"],
    [new Error("plain"), "plain"],
    [{ message: 42 }, "42"],
    ["text", "text"],
    [undefined, "undefined"],
    [null, "null"],
  ])("of %o is %s", (value, text) => {
    expect(errorMessage(value)).toBe(text);
  });
});

describe("normalizeSearchText", () => {
  it.each([
    ["Éloïse", "eloise"],
    ["E\u0301LOI\u0308SE", "eloise"],
    ["Café Crew", "cafe crew"],
    ["ÅNGSTRÖM", "angstrom"],
    ["  spaced  ", "  spaced  "],
  ])("%s becomes %s", (text, normalized) => {
    expect(normalizeSearchText(text)).toBe(normalized);
  });
});

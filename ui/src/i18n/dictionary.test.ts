import { describe, expect, it } from "vitest";
import { dictionary } from "./dictionary";
import { fillPlaceholder, translate } from "./useI18n";

describe("dictionary", () => {
  const frKeys = Object.keys(dictionary.fr);

  it("holds the same keys in the same order in both locales, none empty", () => {
    expect(Object.keys(dictionary.en)).toEqual(frKeys);
    expect(frKeys).toHaveLength(153);
    for (const locale of ["fr", "en"] as const) {
      for (const [key, text] of Object.entries(dictionary[locale])) {
        expect(text.trim(), `${locale}.${key}`).not.toBe("");
      }
    }
  });

  it("uses the typographic characters the texts are written with", () => {
    const all = [...Object.values(dictionary.fr), ...Object.values(dictionary.en)].join("\n");
    expect(all).not.toMatch(/\.\.\.|[‘’]/);
    expect(translate("fr", "demoMode")).toContain("—");
    expect(translate("en", "uploading")).toBe("Uploading…");
  });

  it.each([
    [
      "name",
      ["discordLinkSent", "discordFileSent", "sendToName", "discordSentTo", "discordSentRecipient"],
    ],
    ["count", ["discordFindings"]],
  ] as const)("has {%s} exactly in %j", (placeholder, keys) => {
    for (const locale of ["fr", "en"] as const) {
      const holders = Object.entries(dictionary[locale])
        .filter(([, text]) => text.includes(`{${placeholder}}`))
        .map(([key]) => key);
      expect(holders.sort()).toEqual([...keys].sort());
    }
  });
});

describe("fillPlaceholder", () => {
  it.each([
    ["Camille", "Envoyer à Camille"],
    ["$& $1 $$", "Envoyer à $& $1 $$"],
    ["{name}", "Envoyer à {name}"],
    ["<b>x</b>", "Envoyer à <b>x</b>"],
  ])("inserts %j literally", (name, text) => {
    expect(fillPlaceholder(translate("fr", "sendToName"), "name", name)).toBe(text);
  });

  it("replaces only the first occurrence", () => {
    expect(fillPlaceholder("{count}/{count}", "count", "3")).toBe("3/{count}");
  });
});

import { afterEach, describe, expect, it } from "vitest";
import type { Draft, DraftEntry } from "../../desktop/models";
import { render, type Rendered } from "../../testing/render";
import { DraftCard } from "./DraftCard";
import { DraftIcon } from "./DraftIcon";

let view: Rendered | null = null;

afterEach(async () => {
  await view?.unmount();
  view = null;
});

const entry = (mimeType: string, isText: boolean): DraftEntry => ({
  name: "x",
  path: "/x",
  relativePath: null,
  size: 1,
  mimeType,
  isText,
});

describe("DraftIcon", () => {
  it.each([
    ["folder", [entry("image/png", false)], "archive"],
    ["multiple", [entry("text/plain", true)], "archive"],
    ["file", [entry("image/svg+xml", true)], "file-image"],
    ["text", [entry("application/json", true)], "code-xml"],
    ["file", [entry("application/pdf", false)], "file"],
    ["file", [], "file"],
  ] as [Draft["kind"], DraftEntry[], string][])(
    "%s of %j shows %s",
    async (kind, entries, icon) => {
      const draft = { kind, entries } as Draft;
      view = await render(<DraftIcon draft={draft} />);
      const svg = view.container.querySelector("svg");
      expect(svg?.classList.contains(`lucide-${icon}`)).toBe(true);
      expect(svg?.getAttribute("width")).toBe("22");
    },
  );
});

describe("DraftCard", () => {
  it.each([
    [0, "0 élément · 0 B"],
    [1, "1 élément · 0 B"],
    [2, "2 éléments · 0 B"],
  ])("%d entries read %j", async (count, line) => {
    const draft = {
      title: "t",
      totalBytes: 0,
      kind: "multiple",
      entries: Array(count).fill(entry("a", false)),
    } as Draft;
    view = await render(<DraftCard draft={draft} onRemove={() => {}} />);
    expect(view.container.querySelector("small")?.textContent).toBe(line);
  });
});

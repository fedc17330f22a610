import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import * as icons from "./index";

describe("icons", () => {
  it("draws an icon as lucide-react did: attributes, classes of every name, shapes in order", () => {
    expect(renderToStaticMarkup(<icons.CircleAlert size={17} className="spin" />)).toBe(
      '<svg xmlns="http://www.w3.org/2000/svg" width="17" height="17" viewBox="0 0 24 24" ' +
        'fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" ' +
        'stroke-linejoin="round" class="lucide lucide-circle-exclamation-point ' +
        'lucide-alert-circle lucide-circle-alert spin" aria-hidden="true">' +
        '<circle cx="12" cy="12" r="10"></circle><line x1="12" x2="12" y1="8" y2="12"></line>' +
        '<line x1="12" x2="12.01" y1="16" y2="16"></line></svg>',
    );
  });

  it("defaults to 24 pixels and an outline; a fill paints the inside", () => {
    const markup = renderToStaticMarkup(<icons.Star />);
    expect(markup).toContain('width="24" height="24"');
    expect(markup).toContain('fill="none"');
    expect(markup).toContain('class="lucide lucide-star"');
    expect(renderToStaticMarkup(<icons.Star fill="currentColor" />)).toContain(
      'fill="currentColor"',
    );
  });

  it("draws at least one shape in every icon, each with its own class", () => {
    for (const [name, Icon] of Object.entries(icons)) {
      const svg = new DOMParser().parseFromString(renderToStaticMarkup(<Icon />), "image/svg+xml");
      expect(svg.documentElement.getAttribute("class"), name).toMatch(/^lucide lucide-[a-z0-9-]+/);
      expect(svg.documentElement.children.length, name).toBeGreaterThan(0);
    }
  });
});

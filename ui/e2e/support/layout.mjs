// Layout checks shared by the page tests: what sticks out sideways, and a long text cut with "…".
import assert from "node:assert/strict";

// One word as long as a Discord display name may be.
export const LONG_NAME = "ThisIsAnExtremelyLongDisplayNameWithoutAnySpacesAtAll1234567890";
/**
 * What sticks out sideways under `selector`: an element outside its parent's box (positioned
 * ones aside, which the stylesheet places on purpose), an element whose content is wider than
 * its box without ending in "…" (cut, scrolled sideways or spilling over), and a page wider than
 * the window.
 */
export function sideways(page, selector) {
  return page.evaluate((rootSelector) => {
    const found = [];
    if (document.scrollingElement.scrollWidth > window.innerWidth) found.push("the page");
    const name = (node) => [node.tagName.toLowerCase(), ...node.classList].join(".");
    for (const root of document.querySelectorAll(rootSelector)) {
      for (const node of [root, ...root.querySelectorAll("*")]) {
        const style = getComputedStyle(node);
        const box = node.getBoundingClientRect();
        if (box.width === 0 || style.position === "absolute" || style.position === "fixed") {
          continue;
        }
        const parent = node.parentElement.getBoundingClientRect();
        if (box.left < parent.left - 0.5 || box.right > parent.right + 0.5) {
          found.push(`${name(node)} outside its parent`);
        }
        const wider = node.clientWidth > 0 && node.scrollWidth > node.clientWidth + 1;
        if (wider && style.textOverflow !== "ellipsis") found.push(`${name(node)} wider inside`);
      }
    }
    return found;
  }, selector);
}

/** The element's full text is its title, and the box shows it cut with "…". */
export async function endsInEllipsis(element, full) {
  const shown = await element.evaluate((node) => ({
    title: node.getAttribute("title"),
    text: node.textContent,
    cut: node.scrollWidth > node.clientWidth && getComputedStyle(node).textOverflow === "ellipsis",
  }));
  assert.deepEqual(shown, { title: full, text: full, cut: true });
}

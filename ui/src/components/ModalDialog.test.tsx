import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { render, type Rendered } from "../testing/render";
import { ModalDialog } from "./ModalDialog";

let view: Rendered | null = null;
afterEach(async () => {
  await view?.unmount();
  view = null;
  document.body.replaceChildren();
});

function dialog(open: boolean, onClose: () => void, withBody = true) {
  return (
    <ModalDialog
      open={open}
      title="Delete remotely"
      description="report.zip"
      onClose={onClose}
      footer={
        <>
          <button type="button">Cancel</button>
          <button type="button" disabled>
            Busy
          </button>
          <button type="button">Confirm</button>
        </>
      }
    >
      {withBody && <input aria-label="reason" />}
    </ModalDialog>
  );
}

function press(key: string, shiftKey = false): KeyboardEvent {
  const event = new KeyboardEvent("keydown", { key, shiftKey, bubbles: true, cancelable: true });
  act(() => {
    document.activeElement?.dispatchEvent(event);
  });
  return event;
}

const focusedLabel = () =>
  document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.textContent;

describe("ModalDialog", () => {
  it("renders nothing while closed", async () => {
    view = await render(dialog(false, () => {}));
    expect(view.container.innerHTML).toBe("");
  });

  it("is a labelled modal dialog that starts on its close button", async () => {
    view = await render(dialog(true, () => {}));
    const panel = view.container.querySelector(".dialog-panel");
    expect(panel?.getAttribute("role")).toBe("dialog");
    expect(panel?.getAttribute("aria-modal")).toBe("true");
    const title = document.getElementById(panel?.getAttribute("aria-labelledby") ?? "");
    const description = document.getElementById(panel?.getAttribute("aria-describedby") ?? "");
    expect(title?.textContent).toBe("Delete remotely");
    expect(description?.textContent).toBe("report.zip");
    expect(focusedLabel()).toBe("Close");
    expect(view.container.querySelector(".dialog-header button")?.className).toBe(
      "button button--ghost button--sm",
    );
  });

  it("keeps Tab inside the panel, skipping disabled controls", async () => {
    view = await render(dialog(true, () => {}));
    const confirm = [...view.container.querySelectorAll("button")].find(
      (button) => button.textContent === "Confirm",
    );
    confirm?.focus();
    expect(press("Tab").defaultPrevented).toBe(true);
    expect(focusedLabel()).toBe("Close");
    expect(press("Tab", true).defaultPrevented).toBe(true);
    expect(focusedLabel()).toBe("Confirm");
    // In the middle Tab is the browser's own.
    (view.container.querySelector("input") as HTMLElement).focus();
    expect(press("Tab").defaultPrevented).toBe(false);
  });

  it("closes with Escape through the latest onClose and hands focus back", async () => {
    const opener = document.createElement("button");
    document.body.append(opener);
    opener.focus();
    const first = vi.fn();
    const latest = vi.fn();
    view = await render(dialog(true, first));
    await view.rerender(dialog(true, latest));
    press("Escape");
    expect(first).not.toHaveBeenCalled();
    expect(latest).toHaveBeenCalledTimes(1);

    await view.rerender(dialog(false, latest));
    expect(document.activeElement).toBe(opener);
  });

  it("closes on a press that starts on the backdrop, not on one inside the panel", async () => {
    const onClose = vi.fn();
    view = await render(dialog(true, onClose));
    const down = (target: Element | null) =>
      act(() => {
        target?.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
      });
    down(view.container.querySelector(".dialog-body input"));
    down(view.container.querySelector(".dialog-panel"));
    expect(onClose).not.toHaveBeenCalled();
    down(view.container.querySelector(".dialog-backdrop"));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("stops listening once closed", async () => {
    const onClose = vi.fn();
    view = await render(dialog(true, onClose));
    await view.rerender(dialog(false, onClose));
    document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    expect(onClose).not.toHaveBeenCalled();
  });
});

import { describe, expect, it } from "vitest";
import { DesktopError, toDesktopError } from "./desktopError";

describe("toDesktopError", () => {
  it.each([
    {
      name: "a plain text rejection",
      value: "Window not found",
      expected: { code: "UNKNOWN", message: "Window not found", recoverable: true },
    },
    {
      name: "an Error",
      value: new TypeError("bad payload"),
      expected: { code: "UNKNOWN", message: "bad payload", recoverable: true },
    },
    {
      name: "null",
      value: null,
      expected: { code: "UNKNOWN", message: "null", recoverable: true },
    },
    {
      name: "a core record without context",
      value: { code: "TOLVANE_FILE_REJECTED", message: "Refusé.", recoverable: false },
      expected: { code: "TOLVANE_FILE_REJECTED", message: "Refusé.", recoverable: false },
    },
    {
      name: "a core record with a null context",
      value: { code: "DRAFT_NOT_FOUND", message: "Gone.", recoverable: true, context: null },
      expected: { code: "DRAFT_NOT_FOUND", message: "Gone.", recoverable: true },
    },
    {
      name: "a record with only a code is not a core record",
      value: { code: "X" },
      expected: { code: "UNKNOWN", message: "[object Object]", recoverable: true },
    },
  ])("turns $name into a DesktopError", ({ value, expected }) => {
    const error = toDesktopError(value);
    expect(error).toBeInstanceOf(DesktopError);
    expect(error).toBeInstanceOf(Error);
    expect(error.name).toBe("DesktopError");
    expect({ code: error.code, message: error.message, recoverable: error.recoverable }).toEqual(
      expected,
    );
    expect("context" in error).toBe(false);
  });

  it("carries a non-empty context over unchanged", () => {
    const context = { limitBytes: 262_144_000, nested: { status: 413 } };
    const error = toDesktopError({
      code: "UPLOAD_LIMIT",
      message: "Too big.",
      recoverable: true,
      context,
    });
    expect(error.context).toEqual(context);
  });

  it("keeps a DesktopError as it is", () => {
    const original = new DesktopError("A", "b", true);
    expect(toDesktopError(original)).toBe(original);
  });
});

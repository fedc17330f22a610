import { afterEach, describe, expect, it, vi } from "vitest";
import { detectPlatform } from "./platform";

afterEach(() => vi.unstubAllGlobals());

describe("detectPlatform", () => {
  it.each([
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15", "macos"],
    ["Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)", "macos"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36", "windows"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)", "other"],
    ["", "other"],
  ])("reads %j as %s", (userAgent, platform) => {
    vi.stubGlobal("navigator", { userAgent });
    expect(detectPlatform()).toBe(platform);
  });

  it("is 'other' without a navigator", () => {
    vi.stubGlobal("navigator", undefined);
    expect(detectPlatform()).toBe("other");
  });
});

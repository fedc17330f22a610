import { describe, expect, it } from "vitest";
import bridgeSource from "../../bridge/page-bridge.js?raw";

interface Bridge {
  invoke(command: string, args?: object): Promise<unknown>;
  call(op: string, args?: object): Promise<unknown>;
}

/** Runs the bridge script over a native handler that answers every message with `reply`. */
function bridgeAnswering(reply: unknown): { bridge: Bridge; messages: unknown[] } {
  const messages: unknown[] = [];
  const fakeWindow: { webkit: object; __PARVELA__?: Bridge } = {
    webkit: {
      messageHandlers: {
        parvela: {
          postMessage: async (message: unknown) => {
            messages.push(message);
            return reply;
          },
        },
      },
    },
  };
  new Function("window", bridgeSource)(fakeWindow);
  if (fakeWindow.__PARVELA__ === undefined) throw new Error("bridge not installed");
  return { bridge: fakeWindow.__PARVELA__, messages };
}

describe("page bridge", () => {
  it.each([
    { reply: { ok: true, value: { id: 1 } }, value: { id: 1 } },
    { reply: { ok: true }, value: null },
    { reply: { ok: true, value: false }, value: false },
  ])("resolves an ok envelope $reply with its value", async ({ reply, value }) => {
    await expect(bridgeAnswering(reply).bridge.invoke("x")).resolves.toEqual(value);
  });

  it.each([
    { reply: { ok: false, error: { code: "E", message: "m", recoverable: true } } },
    { reply: { ok: false, error: "plain text" } },
  ])("rejects with the error of a failed envelope", async ({ reply }) => {
    await expect(bridgeAnswering(reply).bridge.invoke("x")).rejects.toEqual(reply.error);
  });

  it.each([undefined, null, "ok", 42, { value: 1 }])(
    "rejects a reply %s that is no envelope",
    async (reply) => {
      await expect(bridgeAnswering(reply).bridge.call("window.close")).rejects.toMatch(/envelope/);
    },
  );

  it("sends commands and shell operations as distinct kinds, arguments defaulting to {}", async () => {
    const { bridge, messages } = bridgeAnswering({ ok: true, value: null });
    await bridge.invoke("list_history");
    await bridge.call("clipboard.writeText", { text: "t" });
    expect(messages).toEqual([
      { kind: "invoke", command: "list_history", args: {} },
      { kind: "shell", op: "clipboard.writeText", args: { text: "t" } },
    ]);
  });

  it("cannot be replaced by page scripts", () => {
    const fakeWindow: { webkit: object; __PARVELA__?: unknown } = {
      webkit: { messageHandlers: { parvela: { postMessage: async () => null } } },
    };
    new Function("window", bridgeSource)(fakeWindow);
    const installed = fakeWindow.__PARVELA__;
    expect(() => {
      "use strict";
      fakeWindow.__PARVELA__ = {};
    }).toThrow(TypeError);
    expect(fakeWindow.__PARVELA__).toBe(installed);
    expect(Object.isFrozen(installed)).toBe(true);
  });
});

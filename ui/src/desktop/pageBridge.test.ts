import { describe, expect, it } from "vitest";
import bridgeSource from "../../bridge/page-bridge.js?raw";

interface ShellEvent {
  event: string;
  id: number;
  payload: unknown;
}

interface Bridge {
  invoke(command: string, args?: object): Promise<unknown>;
  call(op: string, args?: object): Promise<unknown>;
  listen(event: string, handler: (event: ShellEvent) => void): Promise<() => void>;
  deliver(event: string, payload?: unknown): void;
  deliverBatch(text: string): void;
}

/** Runs the bridge script over a native handler that answers every message with `reply`. */
function bridgeAnswering(
  reply: unknown,
  reportError: (error: unknown) => void = () => {},
): { bridge: Bridge; messages: unknown[] } {
  const messages: unknown[] = [];
  const fakeWindow: { webkit: object; reportError: typeof reportError; __PARVELA__?: Bridge } = {
    reportError,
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

  it("hands every event of a batch to every listener of its name, in order, as deliver does", async () => {
    const run = async (send: (bridge: Bridge, entries: [string, unknown][]) => void) => {
      const { bridge } = bridgeAnswering(null);
      const seen: unknown[] = [];
      for (const name of ["upload-progress", "upload-progress", "discord://friends-updated"]) {
        await bridge.listen(name, ({ event, id, payload }) => seen.push([id, event, payload]));
      }
      send(bridge, [
        ["upload-progress", { bytesSent: 1, message: "é\u2028" }],
        ["discord://friends-updated", null],
        ["unheard", 1],
        ["upload-progress", { bytesSent: 2 }],
        ["upload-progress", [3]],
      ]);
      return seen;
    };
    const batched = await run((bridge, entries) => bridge.deliverBatch(JSON.stringify(entries)));
    const single = await run((bridge, entries) => {
      for (const [event, payload] of entries) bridge.deliver(event, payload);
    });
    expect(batched).toEqual([
      [1, "upload-progress", { bytesSent: 1, message: "é\u2028" }],
      [2, "upload-progress", { bytesSent: 1, message: "é\u2028" }],
      [3, "discord://friends-updated", null],
      [1, "upload-progress", { bytesSent: 2 }],
      [2, "upload-progress", { bytesSent: 2 }],
      [1, "upload-progress", [3]],
      [2, "upload-progress", [3]],
    ]);
    expect(single).toEqual(batched);
  });

  it("lets the listeners a handler adds or removes during a batch take effect from the next event", async () => {
    const { bridge } = bridgeAnswering(null);
    const seen: string[] = [];
    let late: Promise<() => void> | null = null;
    const stopFirst = await bridge.listen("p", ({ payload }) => {
      seen.push(`first ${payload}`);
      if (payload === 1) {
        late = bridge.listen("p", (event) => seen.push(`late ${event.payload}`));
      }
      if (payload === 2) stopSecond();
    });
    const stopSecond = await bridge.listen("p", ({ payload }) => seen.push(`second ${payload}`));
    bridge.deliverBatch(
      JSON.stringify([
        ["p", 1],
        ["p", 2],
        ["p", 3],
      ]),
    );
    expect(seen).toEqual([
      "first 1",
      "second 1",
      "first 2",
      "second 2",
      "late 2",
      "first 3",
      "late 3",
    ]);
    stopFirst();
    (await late!)();
    bridge.deliverBatch(JSON.stringify([["p", 4]]));
    expect(seen).toHaveLength(7);
  });

  it("reports a failing listener and still runs the others and the rest of the batch", async () => {
    const reported: unknown[] = [];
    const { bridge } = bridgeAnswering(null, (error) => reported.push(error));
    const seen: unknown[] = [];
    await bridge.listen("p", ({ payload }) => {
      if (payload === 1) throw new Error("broken");
    });
    await bridge.listen("p", ({ payload }) => seen.push(payload));
    bridge.deliverBatch(
      JSON.stringify([
        ["p", 1],
        ["p", 2],
      ]),
    );
    bridge.deliverBatch("[not json");
    expect(seen).toEqual([1, 2]);
    expect(reported).toHaveLength(2);
    expect(reported[0]).toEqual(new Error("broken"));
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

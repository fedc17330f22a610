// A stand-in for the native side of the page bridge in unit tests: the real bridge script runs
// over a fake message handler that answers from a table of commands and shell operations.
import bridgeSource from "../../bridge/page-bridge.js?raw";

export type Handler = (args: Record<string, unknown>) => unknown;

export interface PostedMessage {
  kind: "invoke" | "shell";
  command?: string;
  op?: string;
  args: Record<string, unknown>;
}

export interface FakeShell {
  posted: PostedMessage[];
  /** What the bridge reported instead of throwing into the native side. */
  reported: unknown[];
  /** Delivers an event to the page the way the native side does. */
  deliver(event: string, payload: unknown): void;
  uninstall(): void;
}

interface BridgeWindow {
  webkit: {
    messageHandlers: { parvela: { postMessage(message: PostedMessage): Promise<unknown> } };
  };
  reportError(error: unknown): void;
  __PARVELA__?: { deliver(event: string, payload: unknown): void };
}

/**
 * Installs the bridge with `handlers` keyed by command name ("get_bootstrap") or shell operation
 * ("window.label"). A handler's return value is the answer; a thrown value becomes the error of
 * the envelope. A name without a handler is answered with an error, as the shell would.
 */
export function installFakeShell(handlers: Record<string, Handler>): FakeShell {
  const posted: PostedMessage[] = [];
  const reported: unknown[] = [];
  const fakeWindow: BridgeWindow = {
    webkit: {
      messageHandlers: {
        parvela: {
          async postMessage(message) {
            posted.push(message);
            const name = message.kind === "invoke" ? message.command : message.op;
            const handler = name === undefined ? undefined : handlers[name];
            if (handler === undefined) return { ok: false, error: `unknown operation ${name}` };
            try {
              return { ok: true, value: await handler(message.args) };
            } catch (error) {
              return { ok: false, error };
            }
          },
        },
      },
    },
    reportError: (error) => reported.push(error),
  };
  new Function("window", bridgeSource)(fakeWindow);
  Object.defineProperty(window, "__PARVELA__", {
    value: fakeWindow.__PARVELA__,
    configurable: true,
  });
  return {
    posted,
    reported,
    deliver: (event, payload) => fakeWindow.__PARVELA__?.deliver(event, payload),
    uninstall: () => {
      delete window.__PARVELA__;
    },
  };
}

import { toDesktopError } from "./desktopError";
import type { ShellEvent, Unlisten } from "./models";

/** The object the shell's page bridge defines (bridge/page-bridge.js, BRIDGE.md). */
export interface PageBridge {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  call(op: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: ShellEvent) => void): Promise<Unlisten>;
}

declare global {
  interface Window {
    __PARVELA__?: PageBridge;
  }
}

/** True inside the desktop shell. Checked at every call: the bridge is never cached. */
export function isDesktop(): boolean {
  return typeof window !== "undefined" && window.__PARVELA__ !== undefined;
}

function bridge(): PageBridge {
  const found = typeof window === "undefined" ? undefined : window.__PARVELA__;
  if (found === undefined) throw new Error("The desktop shell's page bridge is missing.");
  return found;
}

/** Invokes a core command; every rejection becomes a DesktopError. */
export async function invokeCommand<T>(
  name: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  try {
    return (await bridge().invoke(name, args)) as T;
  } catch (error) {
    throw toDesktopError(error);
  }
}

/** Runs a shell operation (window, dialog, clipboard, opener); rejects with what the shell gives. */
export async function shellCall<T = void>(
  op: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  return (await bridge().call(op, args)) as T;
}

export function listen<T>(
  event: string,
  handler: (event: ShellEvent<T>) => void,
): Promise<Unlisten> {
  return bridge().listen(event, handler as (event: ShellEvent) => void);
}

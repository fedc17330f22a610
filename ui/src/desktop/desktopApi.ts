import type { DesktopApi } from "./api";
import { nativeApi } from "./nativeApi";
import { previewApi } from "./previewApi";
import { isDesktop } from "./shell";

/**
 * The one object through which every view reaches the core, the shell and its events. Each call
 * goes to the page bridge inside the desktop shell and to the synthetic preview in a plain browser.
 */
export const desktopApi = Object.fromEntries(
  (Object.keys(nativeApi) as (keyof DesktopApi)[]).map((method) => [
    method,
    (...args: unknown[]) => {
      const backend = isDesktop() ? nativeApi : previewApi;
      return (backend[method] as (...a: unknown[]) => unknown)(...args);
    },
  ]),
) as unknown as DesktopApi;

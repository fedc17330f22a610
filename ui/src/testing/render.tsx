import { act, StrictMode, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface Rendered {
  container: HTMLElement;
  rerender(node: ReactNode): Promise<void>;
  unmount(): Promise<void>;
}

/** Renders into a detached container under strict mode, as the page does. */
export async function render(node: ReactNode): Promise<Rendered> {
  const container = document.createElement("div");
  document.body.append(container);
  let root: Root | null = null;
  await act(async () => {
    root = createRoot(container);
    root.render(<StrictMode>{node}</StrictMode>);
  });
  return {
    container,
    rerender: (next) =>
      act(async () => {
        root?.render(<StrictMode>{next}</StrictMode>);
      }),
    unmount: async () => {
      await act(async () => root?.unmount());
      container.remove();
    },
  };
}

import { useLayoutEffect, useRef } from "react";
import { isDesktop } from "../desktop/shell";
import { appStore } from "../store/appStore";
import { CurrentScreen } from "./CurrentScreen";
import { DemoRibbon } from "./DemoRibbon";
import { ErrorBanner } from "./ErrorBanner";
import { Sidebar } from "./Sidebar";
import { TitleBar } from "./TitleBar";
import { ToastRegion } from "./ToastRegion";
import { WorkspaceBar } from "./WorkspaceBar";

export function MainWindow() {
  const screen = appStore((state) => state.screen);
  const main = useRef<HTMLElement>(null);
  // Every screen scrolls in this one area: each opens at its top, not where the last one was left.
  useLayoutEffect(() => {
    if (main.current !== null) main.current.scrollTop = 0;
  }, [screen]);

  return (
    <div className="app-frame">
      <TitleBar />
      <WorkspaceBar />
      {!isDesktop() && <DemoRibbon />}
      <div className="app-shell">
        <Sidebar />
        <main className="main-content" ref={main}>
          <ErrorBanner />
          <CurrentScreen />
        </main>
      </div>
      <ToastRegion />
    </div>
  );
}

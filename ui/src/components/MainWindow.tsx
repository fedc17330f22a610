import { isDesktop } from "../desktop/shell";
import { CurrentScreen } from "./CurrentScreen";
import { DemoRibbon } from "./DemoRibbon";
import { ErrorBanner } from "./ErrorBanner";
import { Sidebar } from "./Sidebar";
import { TitleBar } from "./TitleBar";
import { ToastRegion } from "./ToastRegion";
import { WorkspaceBar } from "./WorkspaceBar";

export function MainWindow() {
  return (
    <div className="app-frame">
      <TitleBar />
      <WorkspaceBar />
      {!isDesktop() && <DemoRibbon />}
      <div className="app-shell">
        <Sidebar />
        <main className="main-content">
          <ErrorBanner />
          <CurrentScreen />
        </main>
      </div>
      <ToastRegion />
    </div>
  );
}

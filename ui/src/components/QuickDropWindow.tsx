import { isDesktop } from "../desktop/shell";
import { DemoRibbon } from "./DemoRibbon";
import { DropFlow } from "./drop/DropFlow";
import { ErrorBanner } from "./ErrorBanner";
import { TitleBar } from "./TitleBar";
import { ToastRegion } from "./ToastRegion";

/** The compact Zuder Ovev window: no sidebar, no screens, the drop flow alone. */
export function QuickDropWindow() {
  return (
    <div className="quick-frame">
      <TitleBar compact />
      {!isDesktop() && <DemoRibbon />}
      <main className="quick-content">
        <ErrorBanner />
        <DropFlow compact />
      </main>
      <ToastRegion />
    </div>
  );
}

import { Minus, Square, X } from "../icons";
import type { MouseEvent } from "react";
import { desktopApi } from "../desktop/desktopApi";
import { useI18n } from "../i18n/useI18n";
import { BrandMark } from "./BrandMark";
import { IconButton } from "./IconButton";

function onWindowButton(target: EventTarget): boolean {
  return target instanceof Element && target.closest(".no-drag") !== null;
}

/** The frameless windows' own title bar: drag region, brand and window buttons. */
export function TitleBar({ compact = false }: { compact?: boolean }) {
  const { t } = useI18n();

  function onMouseDown(event: MouseEvent<HTMLElement>) {
    if (event.button !== 0 || onWindowButton(event.target)) return;
    void desktopApi.startWindowDragging();
  }

  function onDoubleClick(event: MouseEvent<HTMLElement>) {
    // A quick double press on a window button must not also toggle the window's size.
    if (compact || onWindowButton(event.target)) return;
    void desktopApi.toggleMaximizeWindow();
  }

  return (
    <header
      className="titlebar drag-region"
      data-drag-region=""
      onMouseDown={onMouseDown}
      onDoubleClick={onDoubleClick}
    >
      <div className="titlebar__brand">
        <BrandMark width={18} height={18} />
        <span>{compact ? t("quickDrop") : "Parvela"}</span>
      </div>
      <div className="titlebar__controls no-drag">
        {!compact && (
          <>
            <IconButton label={t("minimize")} onClick={() => void desktopApi.minimizeWindow()}>
              <Minus size={15} />
            </IconButton>
            <IconButton
              label={t("maximize")}
              onClick={() => void desktopApi.toggleMaximizeWindow()}
            >
              <Square size={12} />
            </IconButton>
          </>
        )}
        <IconButton
          className="titlebar__close"
          label={t("closeWindow")}
          onClick={() => void desktopApi.closeWindow()}
        >
          <X size={15} />
        </IconButton>
      </div>
    </header>
  );
}

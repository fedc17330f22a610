import { Check, Copy } from "../../icons";
import type { DragEvent } from "react";
import { useI18n } from "../../i18n/useI18n";
import { IconButton } from "../IconButton";

interface ShareLinkProps {
  url: string;
  copied?: boolean;
  onCopy: () => void;
}

/** The share address with its copy button; dragging the box carries the address out. */
export function ShareLink({ url, copied = false, onCopy }: ShareLinkProps) {
  const { t } = useI18n();
  function startDrag(event: DragEvent<HTMLDivElement>) {
    event.dataTransfer.setData("text/uri-list", url);
    event.dataTransfer.setData("text/plain", url);
  }
  return (
    <div className="share-link" draggable onDragStart={startDrag}>
      <code>{url}</code>
      <IconButton label={t("copyLink")} onClick={onCopy}>
        {copied ? <Check size={16} /> : <Copy size={16} />}
      </IconButton>
    </div>
  );
}

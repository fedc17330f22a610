import { CloudUpload, File, FolderOpen, LoaderCircle } from "../../icons";
import type { DragEvent } from "react";
import { isDesktop } from "../../desktop/shell";
import { useI18n } from "../../i18n/useI18n";
import { Button } from "../Button";
import { dragTracking, firstTextFile } from "../drop/dropZone";
import { extractLink } from "./extractLink";

interface DiscordDropAreaProps {
  dragging: boolean;
  onDragging: (dragging: boolean) => void;
  preparing: boolean;
  onPickFiles: () => void;
  onPickFolder: () => void;
  /** A dropped text file, which the page reads itself (browser preview only). */
  onTextFile: (file: File) => void;
  /** A dropped web link; null when what was dropped holds none. */
  onLink: (link: string | null) => void;
}

/** Where a link, files or a folder are dropped, or files and a folder picked. */
export function DiscordDropArea(props: DiscordDropAreaProps) {
  const { dragging, onDragging, preparing } = props;
  const { t } = useI18n();

  function dragOver(event: DragEvent<HTMLDivElement>) {
    event.preventDefault();
    event.dataTransfer.dropEffect = "copy";
  }
  function drop(event: DragEvent<HTMLDivElement>) {
    event.preventDefault();
    onDragging(false);
    const data = event.dataTransfer;
    if (data.files.length > 0) {
      // Inside the shell the window's own file-drop event brings the paths.
      const file = firstTextFile(data.files);
      if (!isDesktop() && file !== null) props.onTextFile(file);
      return;
    }
    props.onLink(extractLink(data.getData("text/uri-list") || data.getData("text/plain")));
  }

  return (
    <div
      className="discord-link-drop"
      data-dragging={dragging}
      {...dragTracking(onDragging)}
      onDragOver={dragOver}
      onDrop={drop}
    >
      {preparing ? <LoaderCircle size={22} className="spin" /> : <CloudUpload size={22} />}
      <strong>{t(dragging ? "discordReleaseContent" : "discordDropContent")}</strong>
      <small>{t("discordDropContentHelp")}</small>
      <div className="discord-drop-actions">
        <Button type="button" size="sm" icon={<File size={15} />} onClick={props.onPickFiles}>
          {t("chooseFiles")}
        </Button>
        <Button
          type="button"
          size="sm"
          icon={<FolderOpen size={15} />}
          onClick={props.onPickFolder}
        >
          {t("chooseFolder")}
        </Button>
      </div>
    </div>
  );
}

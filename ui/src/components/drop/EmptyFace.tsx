import { Clipboard, CloudUpload, FolderOpen, ShieldCheck, TriangleAlert } from "../../icons";
import { useId, useRef, type ChangeEvent, type DragEvent } from "react";
import { isDesktop } from "../../desktop/shell";
import { useI18n } from "../../i18n/useI18n";
import { modifiedClass } from "../../lib/modifiedClass";
import { appStore } from "../../store/appStore";
import { Button } from "../Button";
import { dragTracking, firstTextFile } from "./dropZone";

interface EmptyFaceProps {
  compact: boolean;
  typedText: string;
  onTypedText: (text: string) => void;
  dragging: boolean;
  onDragging: (dragging: boolean) => void;
  onText: (text: string) => void;
  /** A text file dropped or picked in the page; read only when the draft is made. */
  onTextFile: (file: File) => void;
  onClipboard: () => void;
  onFolder: () => void;
  onFiles: () => void;
}

/** The face without a draft: the drop zone, the three sources and the paste box. */
export function EmptyFace(props: EmptyFaceProps) {
  const { compact, typedText, dragging, onDragging } = props;
  const { t } = useI18n();
  const scannerEnabled = appStore((state) => state.settings.scannerEnabled);
  const fileInput = useRef<HTMLInputElement>(null);
  const pasteId = useId();

  function chooseFiles() {
    if (isDesktop()) props.onFiles();
    else fileInput.current?.click();
  }
  function pickedFiles(event: ChangeEvent<HTMLInputElement>) {
    const file = firstTextFile(event.currentTarget.files);
    // The same file can then be picked again.
    event.currentTarget.value = "";
    if (file !== null) props.onTextFile(file);
  }
  function drop(event: DragEvent<HTMLDivElement>) {
    event.preventDefault();
    onDragging(false);
    const file = firstTextFile(event.dataTransfer?.files);
    if (file !== null) props.onTextFile(file);
  }

  return (
    <section className={modifiedClass("drop-empty", "compact", compact)}>
      {!scannerEnabled && (
        <div className="warning-banner">
          <TriangleAlert size={17} />
          <p>{t("scannerDisabled")}</p>
        </div>
      )}
      <div
        className="drop-zone"
        data-dragging={dragging}
        {...dragTracking(onDragging)}
        onDragOver={(event) => event.preventDefault()}
        onDrop={drop}
      >
        <div className="drop-zone__icon">
          <CloudUpload size={28} />
        </div>
        <h2>{t(dragging ? "dropFiles" : "dropTitle")}</h2>
        <p>{t("dropHint")}</p>
        <div className="drop-actions">
          <Button
            type="button"
            variant="accent"
            icon={<CloudUpload size={16} />}
            onClick={chooseFiles}
          >
            {t("chooseFiles")}
          </Button>
          <Button type="button" icon={<FolderOpen size={16} />} onClick={props.onFolder}>
            {t("chooseFolder")}
          </Button>
          <Button
            type="button"
            variant="ghost"
            icon={<Clipboard size={16} />}
            onClick={props.onClipboard}
          >
            {t("pasteClipboard")}
          </Button>
        </div>
        <input
          ref={fileInput}
          type="file"
          multiple
          className="sr-only"
          tabIndex={-1}
          aria-hidden="true"
          onChange={pickedFiles}
        />
      </div>
      {!compact && (
        <div className="paste-box">
          <label htmlFor={pasteId}>{t("pasteText")}</label>
          <textarea
            id={pasteId}
            value={typedText}
            placeholder={t("textPlaceholder")}
            onChange={(event) => props.onTypedText(event.target.value)}
          />
          <Button
            type="button"
            size="sm"
            variant="primary"
            disabled={typedText.trim() === ""}
            onClick={() => props.onText(typedText)}
          >
            {t("prepare")}
          </Button>
        </div>
      )}
      <p className="local-note">
        <ShieldCheck size={15} />
        {t("scanLimit")}
      </p>
    </section>
  );
}

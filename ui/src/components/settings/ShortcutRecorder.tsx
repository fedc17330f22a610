import { useEffect, useRef, useState } from "react";
import { useI18n } from "../../i18n/useI18n";
import { acceleratorFromKeyEvent, formatAccelerator } from "../../lib/accelerator";
import type { SaveDone } from "./settingsSaveQueue";

/** Keys that only wait for the rest of a combination: pressed alone, they show no hint. */
const MODIFIER_KEYS = new Set(["Alt", "Control", "Meta", "Shift"]);

export type RecorderStatus = "idle" | "saving" | "saved";

export interface ShortcutRecorderProps {
  /** The shortcut the page shows now. */
  shortcut: string;
  /** Hands over a captured accelerator; `done` tells whether it was installed and saved. */
  onRecord: (accelerator: string, done: SaveDone) => void;
}

/**
 * Captures one key combination for the Zuder Ovev shortcut. While recording, every key press
 * goes to the recorder first and nowhere else; Escape gives up.
 */
export function ShortcutRecorder({ shortcut, onRecord }: ShortcutRecorderProps) {
  const { t, locale } = useI18n();
  const [recording, setRecording] = useState(false);
  const [invalid, setInvalid] = useState(false);
  const [status, setStatus] = useState<RecorderStatus>("idle");
  const onRecordRef = useRef(onRecord);

  useEffect(() => {
    onRecordRef.current = onRecord;
  });

  useEffect(() => {
    if (!recording) return;
    // Two presses can arrive before the listener is removed; only the first may end recording.
    let listening = true;
    function onKeyDown(event: KeyboardEvent) {
      event.preventDefault();
      event.stopPropagation();
      if (!listening) return;
      if (event.key === "Escape") {
        listening = false;
        setRecording(false);
        setInvalid(false);
        setStatus("idle");
        return;
      }
      const accelerator = acceleratorFromKeyEvent(event);
      if (accelerator === null) {
        setInvalid(!MODIFIER_KEYS.has(event.key));
        return;
      }
      listening = false;
      setInvalid(false);
      setRecording(false);
      setStatus("saving");
      onRecordRef.current(accelerator, (saved) => setStatus(saved ? "saved" : "idle"));
    }
    window.addEventListener("keydown", onKeyDown, true);
    return () => {
      listening = false;
      window.removeEventListener("keydown", onKeyDown, true);
    };
  }, [recording]);

  function start() {
    setRecording(true);
    setInvalid(false);
    setStatus("idle");
  }

  let help = t("shortcutChangeHelp");
  if (recording) help = t("shortcutRecording");
  else if (status === "saving") help = t("shortcutSaving");
  else if (status === "saved") help = t("shortcutActive");

  return (
    <>
      <button
        type="button"
        className="shortcut-recorder"
        aria-label={t("shortcutChange")}
        data-recording={recording}
        onClick={start}
      >
        <kbd>{recording ? "…" : formatAccelerator(shortcut, locale)}</kbd>
        <span>{help}</span>
      </button>
      {invalid && <p className="shortcut-error">{t("shortcutInvalid")}</p>}
    </>
  );
}

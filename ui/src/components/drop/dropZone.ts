import type { DragEvent } from "react";

/**
 * The enter and leave handlers of a drop zone: `onDragging` hears whether something is held over
 * it. Passing onto one of the zone's own children is no leaving.
 */
export function dragTracking(onDragging: (dragging: boolean) => void) {
  return {
    onDragEnter(event: DragEvent<HTMLElement>) {
      event.preventDefault();
      onDragging(true);
    },
    onDragLeave(event: DragEvent<HTMLElement>) {
      const to = event.relatedTarget;
      if (!(to instanceof Node && event.currentTarget.contains(to))) onDragging(false);
    },
  };
}

/** Only a text file becomes a draft from the page itself; other files need the shell's paths. */
export function firstTextFile(files: FileList | null | undefined): File | null {
  const file = files?.[0];
  return file !== undefined && file.type.startsWith("text/") ? file : null;
}

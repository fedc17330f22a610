import { Archive, CodeXml, File, FileImage } from "../../icons";
import type { Draft } from "../../desktop/models";

/** One icon for a draft: an archive for several entries, else by the first entry's kind. */
export function DraftIcon({ draft }: { draft: Draft }) {
  const first = draft.entries[0];
  if (draft.kind === "folder" || draft.kind === "multiple") return <Archive size={22} />;
  if (first?.mimeType.startsWith("image/")) return <FileImage size={22} />;
  if (first?.isText) return <CodeXml size={22} />;
  return <File size={22} />;
}

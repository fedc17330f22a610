import { pageLimits } from "../../desktop/constants";
import type {
  Draft,
  ScanResult,
  SendDropToDiscordRequest,
  UploadProgress,
  UploadRequest,
} from "../../desktop/models";
import type { DictionaryKey } from "../../i18n/dictionary";

export const TITLE_MAX_LENGTH = 180;
export const DESCRIPTION_MAX_LENGTH = 500;
export const DEFAULT_LIFETIME_SECONDS = pageLimits.defaultPresignedTtlSeconds;

/** The link lifetimes offered, in order, each labelled by a literal or a dictionary text. */
export const LIFETIME_CHOICES: readonly (
  { seconds: number; literal: string } | { seconds: number; key: DictionaryKey }
)[] = [
  { seconds: 3_600, literal: "1 h" },
  { seconds: 86_400, literal: "24 h" },
  { seconds: 259_200, key: "threeDays" },
  { seconds: 604_800, key: "sevenDays" },
];

/** How many UTF-16 code units of a draft's text the review shows. */
const PREVIEW_LENGTH = { full: 900, compact: 360 } as const;

/** What the user has typed into the review form. */
export interface DropFields {
  title: string;
  description: string;
  lifetimeSeconds: number;
  acknowledged: boolean;
}

/** High and critical findings must be acknowledged before anything is shared. */
export function needsAcknowledgement(scan: ScanResult | null): boolean {
  return (
    scan?.findings.some(({ severity }) => severity === "high" || severity === "critical") ?? false
  );
}

export function previewText(draft: Draft, compact: boolean): string | null {
  const text = draft.textPreview;
  if (text === null || text === "") return null;
  return text.slice(0, compact ? PREVIEW_LENGTH.compact : PREVIEW_LENGTH.full);
}

/** The share's title: what the user typed, else the draft's own. */
export function shareTitle(draft: Draft, title: string): string {
  return title.trim() || draft.title;
}

export function uploadRequest(draft: Draft, fields: DropFields): UploadRequest {
  return {
    draftId: draft.id,
    title: shareTitle(draft, fields.title),
    description: fields.description.trim(),
    ttlSeconds: fields.lifetimeSeconds,
    acknowledgeFindings: fields.acknowledged,
  };
}

/** A share sent to one friend; the user has confirmed it by pressing the send button. */
export function friendRequest(
  recipientId: string,
  note: string,
  upload: UploadRequest,
): SendDropToDiscordRequest {
  return { recipientId, note, userConfirmed: true, upload };
}

/** The direct message a retry sends: the share's name, then its address on the next line. */
export function retryMessage(title: string, draft: Draft | null, shareUrl: string): string {
  const name = title.trim() || draft?.title || "a file";
  return `Shared ${name} via Parvela\n${shareUrl}`;
}

/** A progress record the page makes itself while it waits for the core. */
export function ownProgress(draft: Draft, stage: "scanning" | "uploading", message: string) {
  return { jobId: draft.id, stage, bytesSent: 0, totalBytes: draft.totalBytes, message };
}

export interface ProgressFigures {
  /** Whole percent, 0 to 100. */
  percent: number;
  /** Bar width in percent, not rounded; a sliver when the total is unknown. */
  barWidth: number;
}

export function progressFigures({ bytesSent, totalBytes }: UploadProgress): ProgressFigures {
  if (totalBytes <= 0) return { percent: 0, barWidth: 4 };
  const ratio = Math.min((bytesSent / totalBytes) * 100, 100);
  return { percent: Math.min(Math.round(ratio), 100), barWidth: ratio };
}

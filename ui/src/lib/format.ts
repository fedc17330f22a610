import type { Locale } from "../desktop/models";

const UNITS = ["KB", "MB", "GB", "TB"] as const;

function intlLocale(locale: Locale | undefined): string {
  return locale === "en" ? "en-US" : "fr-FR";
}

/** A short size text: "1023 B", "1.5 KB" (English), "4,64 MB" (French). Units stay untranslated. */
export function formatBytes(bytes: number, locale?: Locale): string {
  if (bytes < 1024) return `${bytes} B`;
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const number = new Intl.NumberFormat(intlLocale(locale), {
    maximumFractionDigits: value >= 10 ? 1 : 2,
  }).format(value);
  return `${number} ${UNITS[unit]}`;
}

/** A date and time in the machine's time zone; a text that is no time is shown as it came. */
export function formatDateTime(time: string, locale?: Locale): string {
  const date = new Date(time);
  if (Number.isNaN(date.getTime())) return time;
  return new Intl.DateTimeFormat(intlLocale(locale), {
    dateStyle: "medium",
    timeStyle: "short",
  }).format(date);
}

/** The message text of any caught value. */
export function errorMessage(value: unknown): string {
  if (typeof value === "object" && value !== null && "message" in value) {
    return String(value.message);
  }
  return String(value);
}

/** The comparison form of a search text: accents removed, lower case ("Éloïse" → "eloise"). */
export function normalizeSearchText(text: string): string {
  return text
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLocaleLowerCase();
}

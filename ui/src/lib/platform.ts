export type Platform = "macos" | "windows" | "other";

const MAC_PATTERN = /Macintosh|Mac OS X|iPhone|iPad|iPod/i;

/** The desktop family the page runs on, from the user agent; Linux is "other". */
export function detectPlatform(): Platform {
  if (typeof navigator === "undefined") return "other";
  const agent = navigator.userAgent;
  if (MAC_PATTERN.test(agent)) return "macos";
  if (/Windows/i.test(agent)) return "windows";
  return "other";
}

/**
 * The web link a text holds: its first line that is neither blank nor a comment ("#", as in a
 * URI list), when that line is an absolute HTTP or HTTPS address. The answer is the address in
 * its normalised form (lower-case scheme and host, "/" for an empty path, percent-encoding as
 * URLs require); anything else, a bare host name included, gives null.
 */
export function extractLink(text: string): string | null {
  const line = text
    .split(/\r?\n/)
    .map((candidate) => candidate.trim())
    .find((candidate) => candidate !== "" && !candidate.startsWith("#"));
  if (line === undefined) return null;
  let url: URL;
  try {
    url = new URL(line);
  } catch {
    return null;
  }
  return url.protocol === "http:" || url.protocol === "https:" ? url.href : null;
}

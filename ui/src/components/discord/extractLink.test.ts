import { describe, expect, it } from "vitest";
import { extractLink } from "./extractLink";

describe("extractLink", () => {
  it.each<[string, string, string | null]>([
    [
      "a plain https link",
      "https://drop.tolvane.example/d/abc",
      "https://drop.tolvane.example/d/abc",
    ],
    [
      "an upper-case scheme and host without a path",
      "HTTPS://Drop.EXAMPLE.com",
      "https://drop.example.com/",
    ],
    ["blanks around the link", "  \t http://example.com/a b  ", "http://example.com/a%20b"],
    [
      "a URI list with comments first",
      "# from the browser\r\n#second\r\n\r\nhttps://a.example/x\r\nhttps://b.example/",
      "https://a.example/x",
    ],
    ["a link after blank lines", "\n\n   \nhttps://a.example/", "https://a.example/"],
    [
      "a non-ASCII host and path",
      "https://bücher.example/Été",
      "https://xn--bcher-kva.example/%C3%89t%C3%A9",
    ],
    ["a host name without a scheme", "drop.example.com/d/abc", null],
    ["a comment marker before a link", "#https://a.example/", null],
    ["only comments and blanks", "# a\n\n#b\n", null],
    ["an empty text", "", null],
    ["plain words", "see you tomorrow", null],
    ["a first line that is no link, then a link", "hello\nhttps://a.example/", null],
    ["a script address", "javascript:alert(1)", null],
    ["a file address", "file:///etc/passwd", null],
    ["a mail address", "mailto:someone@example.com", null],
    ["an FTP address", "ftp://files.example/", null],
    ["a broken address", "https://", null],
  ])("%s", (_, text, link) => {
    expect(extractLink(text)).toBe(link);
  });
});

// Prints the size of the built script bundle and stylesheet, plain and brotli-compressed as the
// shell embeds them, and fails the build when either is over its bound.
// Usage: node scripts/check-size.mjs [dist folder]; the folder defaults to $PARVELA_UI_DIST, then dist.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";

const KB = 1000;
const bounds = {
  ".js": { label: "script bundle", plain: 300 * KB, brotli: 90 * KB },
  ".css": { label: "stylesheet", plain: 40 * KB, brotli: 8 * KB },
};

function brotliSize(bytes) {
  return brotliCompressSync(bytes, {
    params: {
      [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY,
      [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
    },
  }).length;
}

const kb = (bytes) => `${(bytes / KB).toFixed(1)} KB`;

const dist = process.argv[2] ?? process.env.PARVELA_UI_DIST ?? "dist";
const assets = join(dist, "assets");
let failed = false;
for (const [extension, bound] of Object.entries(bounds)) {
  const files = readdirSync(assets).filter((name) => name.endsWith(extension));
  if (files.length !== 1) {
    console.error(`size: expected one ${bound.label} in ${assets}, found ${files.length}`);
    failed = true;
    continue;
  }
  const bytes = readFileSync(join(assets, files[0]));
  const packed = brotliSize(bytes);
  const over = bytes.length > bound.plain || packed > bound.brotli;
  console.log(
    `size: ${bound.label} ${files[0]}: ${kb(bytes.length)} (bound ${kb(bound.plain)}), ` +
      `brotli ${kb(packed)} (bound ${kb(bound.brotli)})${over ? "  OVER THE BOUND" : ""}`,
  );
  failed ||= over;
}
process.exit(failed ? 1 : 0);

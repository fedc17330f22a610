import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";
import type { Plugin } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

const jsxRuntime = fileURLToPath(new URL("./src/jsxRuntime.ts", import.meta.url));

/**
 * Sends the production bundle's JSX through src/jsxRuntime.ts (about 4 KB less, see there), the
 * one module that imports React's own runtime. Tests run React's development runtime unchanged.
 */
function directJsxRuntime(): Plugin {
  return {
    name: "parvela:direct-jsx-runtime",
    apply: "build",
    enforce: "pre",
    resolveId(source, importer) {
      return source === "react/jsx-runtime" && importer !== jsxRuntime ? jsxRuntime : null;
    },
  };
}

export default defineConfig({
  plugins: [directJsxRuntime(), react(), tailwindcss()],
  // The shell serves the page from its own scheme, so every asset path stays relative.
  base: "./",
  build: {
    target: "es2022",
    // CMake builds into its own build folder; a plain `npm run build` into ui/dist.
    outDir: process.env.PARVELA_UI_DIST ?? "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    sourcemap: false,
    // One script and one stylesheet: the shell embeds exactly these two next to index.html.
    cssCodeSplit: false,
    modulePreload: false,
    rolldownOptions: {
      output: {
        entryFileNames: "assets/index-[hash].js",
        assetFileNames: "assets/index-[hash][extname]",
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    restoreMocks: true,
    // A test that loads the whole page afresh transforms every module first; under a parallel
    // CTest run that alone can pass the default 5 s, so the ceiling is wider. Nothing is timed.
    testTimeout: 30_000,
  },
});

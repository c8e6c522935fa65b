// The page build: one script bundle and style sheet under /assets/ with hashed names, the
// pdf.js worker beside them, and pdf.js's data files (fonts, CMaps, WebAssembly decoders, ICC
// profiles) under /pdfjs/, so nothing is ever fetched from the network.
import { cpSync, existsSync, readFileSync } from "node:fs";
import { resolve } from "node:path";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";

const PDFJS_DATA_DIRS = ["standard_fonts", "cmaps", "wasm", "iccs"];

function pdfjsData(): Plugin {
  let root = ".";
  let outDir = "dist";
  return {
    name: "orvane-pdfjs-data",
    apply: "build",
    configResolved(config) {
      root = config.root;
      outDir = resolve(config.root, config.build.outDir);
    },
    writeBundle() {
      for (const dir of PDFJS_DATA_DIRS) {
        const from = resolve(root, "node_modules/pdfjs-dist", dir);
        if (!existsSync(from)) throw new Error(`pdfjs-dist has no ${dir}/`);
        cpSync(from, resolve(outDir, "pdfjs", dir), { recursive: true });
      }
      // The executable embeds pdf.js: its licence travels with it (the data folders carry their own).
      cpSync(resolve(root, "node_modules/pdfjs-dist/LICENSE"), resolve(outDir, "pdfjs", "LICENSE"));
    },
  };
}

/**
 * The application's version for the About dialog: the build passes CMake's project version in
 * ORVANE_VERSION; a build run by hand reads it from the top-level CMakeLists.txt.
 */
function appVersion(): string {
  const fromBuild = process.env.ORVANE_VERSION?.trim();
  if (fromBuild) return fromBuild;
  try {
    const cmake = readFileSync(new URL("../CMakeLists.txt", import.meta.url), "utf8");
    const found = /project\s*\([^)]*\bVERSION\s+([0-9][0-9.]*)/i.exec(cmake);
    if (found) return found[1];
  } catch {
    // No project file beside the page: fall through.
  }
  return "0.0.0";
}

export default defineConfig({
  base: "/",
  define: { __APP_VERSION__: JSON.stringify(appVersion()) },
  plugins: [pdfjsData()],
  build: {
    target: "safari16",
    sourcemap: false,
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 2048,
    rollupOptions: {
      output: {
        // "pdf.worker.min-HASH.mjs" reads as "pdf.worker-HASH.mjs", as the worker's name says.
        assetFileNames: (asset) => {
          const name = asset.names?.[0] ?? asset.name ?? "asset";
          return name.includes("pdf.worker") ? "assets/pdf.worker-[hash][extname]" : "assets/[name]-[hash][extname]";
        },
        entryFileNames: "assets/index-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
      },
    },
  },
  test: {
    include: ["src/**/*.test.ts"],
    environment: "node",
  },
});

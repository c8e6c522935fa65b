// The page build: one script bundle and style sheet under /assets/ with hashed names, the
// pdf.js worker beside them, and pdf.js's data files (fonts, CMaps, WebAssembly decoders, ICC
// profiles) under /pdfjs/, so nothing is ever fetched from the network.
import { cpSync, existsSync } from "node:fs";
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
    },
  };
}

export default defineConfig({
  base: "/",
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

import { resolve } from "node:path";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { defineConfig } from "vite";

// Two pages, one script bundle each, one shared chunk ("globals") holding the
// libraries and our shared module, one style sheet, and images kept as files
// (the page policy allows no data: images). The main window's views other
// than the first are chunks of their own, loaded when first shown
// (src/main/lazyViews.ts). The program embeds dist/.
export default defineConfig({
  plugins: [react(), tailwindcss()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    // No module preloads: WebKit does not reuse a preloaded response of our
    // scheme when the module is imported, so each preloaded chunk was fetched
    // and parsed twice before the first paint.
    modulePreload: false,
    rollupOptions: {
      input: {
        main: resolve(import.meta.dirname, "index.html"),
        pill: resolve(import.meta.dirname, "pill.html"),
      },
      output: {
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        // The one style sheet belongs to the shared chunk.
        assetFileNames: (asset) =>
          asset.names.some((name) => name.endsWith(".css")) ? "assets/globals-[hash][extname]" : "assets/[name]-[hash][extname]",
        manualChunks(id: string) {
          if (id.includes("node_modules") || id.includes("/src/shared/")) return "globals";
          return undefined;
        },
      },
    },
  },
});

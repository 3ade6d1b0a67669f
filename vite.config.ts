import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  publicDir: "ui/assets/public",
  server: { port: 5180, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // The page is served from the executable; one script and one style sheet keep the table small.
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 2048,
    rollupOptions: { output: { entryFileNames: "assets/[name]-[hash].js" } },
  },
  test: {
    include: ["ui/**/*.test.ts", "ui/**/*.test.tsx", "eslint-rules/*.test.js"],
    environment: "node",
    setupFiles: ["ui/testing/actEnvironment.ts"],
  },
});

/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// Dates in the interface are Turkish and local: the suites pin the zone and the locale before
// any worker starts, so their expectations hold on every machine.
if (process.env.VITEST) {
  process.env.TZ = "Europe/Istanbul";
  process.env.LANG = "tr_TR.UTF-8";
}

// The native side embeds dist/ and serves it from the app's own origin, so asset URLs
// are absolute from "/"; the dev server port is the one the native dev build loads.
export default defineConfig({
  base: "/",
  plugins: [react(), tailwindcss()],
  server: {
    port: 1420,
    strictPort: true,
  },
  build: {
    outDir: "dist",
    assetsDir: "assets",
    emptyOutDir: true,
  },
  test: {
    environment: "happy-dom",
    include: ["src/**/*.test.{ts,tsx}"],
    restoreMocks: true,
    // CI shares the machine with the native and browser suites; a loaded core is not a fault.
    testTimeout: 30_000,
    setupFiles: ["src/test/setup.ts"],
    env: { TZ: "Europe/Istanbul", LANG: "tr_TR.UTF-8" },
  },
});

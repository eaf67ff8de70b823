/// <reference types="vitest/config" />
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// Dates in the interface are Turkish and local: the suites pin the zone and the locale before
// any worker starts, so their expectations hold on every machine.
if (process.env.VITEST) {
  process.env.TZ = "Europe/Istanbul";
  process.env.LANG = "tr_TR.UTF-8";
}

// The service's origins come from the native build's configuration, which sets these for the
// build that it embeds (`cmake --build <dir> --target kavrin_ui`). Without them the interface
// cannot tell the real service from the local one, so it is not built at all.
const ORIGIN_VARIABLES = ["VITE_KAVRIN_ENVIRONMENT", "VITE_KAVRIN_SITE_URL", "VITE_KAVRIN_CDN_URL"];
// The suites' own values: the local service's development ports.
const TEST_ORIGINS = {
  VITE_KAVRIN_ENVIRONMENT: "development",
  VITE_KAVRIN_SITE_URL: "http://localhost:3000",
  VITE_KAVRIN_CDN_URL: "http://localhost:3001",
};

function configuredOrigins(): Record<string, string> {
  const missing = ORIGIN_VARIABLES.filter((name) => !process.env[name]);
  if (missing.length > 0) {
    throw new Error(
      `The service origins are not set (${missing.join(", ")}). Build the interface through ` +
        "the native build, which sets them: cmake --build <build folder> --target kavrin_ui " +
        "(./dev test and ./dev run do this).",
    );
  }
  const origins = Object.fromEntries(ORIGIN_VARIABLES.map((name) => [name, process.env[name]!]));
  for (const name of ["VITE_KAVRIN_SITE_URL", "VITE_KAVRIN_CDN_URL"]) {
    const url = new URL(origins[name]);
    if (!/^https?:$/.test(url.protocol) || url.origin !== origins[name].replace(/\/+$/, "")) {
      throw new Error(`${name} is not an http(s) origin: ${origins[name]}`);
    }
  }
  return origins;
}

// origins.json beside index.html records what the build was made for; the native build checks
// it before embedding, so an interface built for other hosts is never shipped.
function originsRecord(origins: Record<string, string>): Plugin {
  return {
    name: "kavrin-origins",
    generateBundle() {
      const record = {
        environment: origins.VITE_KAVRIN_ENVIRONMENT,
        siteUrl: origins.VITE_KAVRIN_SITE_URL.replace(/\/+$/, ""),
        cdnUrl: origins.VITE_KAVRIN_CDN_URL.replace(/\/+$/, ""),
      };
      this.emitFile({
        type: "asset",
        fileName: "origins.json",
        source: JSON.stringify(record, null, 2) + "\n",
      });
    },
  };
}

// The native side embeds dist/ and serves it from the app's own origin, so asset URLs
// are absolute from "/"; the dev server port is the one the native dev build loads.
export default defineConfig(() => {
  const origins = process.env.VITEST ? TEST_ORIGINS : configuredOrigins();
  return {
    base: "/",
    plugins: [react(), tailwindcss(), originsRecord(origins)],
    // The checked values, fixed into the bundle (the suites set theirs through `test.env`).
    define: process.env.VITEST
      ? {}
      : Object.fromEntries(
          Object.entries(origins).map(([name, value]) => [
            `import.meta.env.${name}`,
            JSON.stringify(value),
          ]),
        ),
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
      env: { TZ: "Europe/Istanbul", LANG: "tr_TR.UTF-8", ...TEST_ORIGINS },
    },
  };
});

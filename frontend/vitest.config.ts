import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

// The zone and locale are pinned so date and text logic is tested the same on
// every machine; the zone has daylight-saving changes on purpose. Set here so
// the test workers inherit them.
process.env.TZ = "Europe/Berlin";
process.env.LANG = "en_US.UTF-8";

export default defineConfig({
  plugins: [react()],
  test: {
    environment: "jsdom",
    include: ["tests/unit/**/*.test.{ts,tsx}"],
    setupFiles: ["tests/unit/setup.ts"],
    env: { TZ: "Europe/Berlin", LANG: "en_US.UTF-8" },
    restoreMocks: true,
    // The machines are shared: a component test's first render can take
    // seconds under load without anything being wrong.
    testTimeout: 20_000,
    unstubGlobals: true,
  },
});

import { defineConfig } from "@playwright/test";

// Browser tests: Debian's chromium (no browser download) against the
// embedded pages served by the shell's own page serving (tests/e2e/harness.ts
// starts it). ctest runs them as frontend_e2e.
export default defineConfig({
  testDir: "tests/e2e",
  outputDir: process.env.TINDLEWICK_E2E_OUTPUT ?? "test-results",
  timeout: 30_000,
  workers: 2,
  fullyParallel: true,
  forbidOnly: true,
  reporter: "list",
  use: {
    browserName: "chromium",
    headless: true,
    locale: "en-US",
    timezoneId: "UTC",
    launchOptions: {
      executablePath: process.env.TINDLEWICK_CHROMIUM ?? "/usr/bin/chromium",
      args: [
        "--no-sandbox",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
      ],
    },
  },
});

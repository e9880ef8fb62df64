// The main window over a history record damaged in web storage: it starts
// with its frame and first view, shows what the record still holds, and
// every view opens. A view that fails anyway is replaced by a notice while
// the frame and the other views work on.
import { historyEntry } from "../fixtures/mainWindow";
import { expect, saveScreenshot as shot, test } from "./harness";
import { listened, openMainLayout, openView, result } from "./mainWindow";

const NOW = new Date("2025-06-20T15:00:00Z").getTime();

const newest = historyEntry({
  text: "Send the draft to Maria before noon.",
  word_count: 7,
  timestamp: NOW - 2 * 60_000,
});
const older = historyEntry({ text: "Book the train for Thursday.", word_count: 5, timestamp: NOW - 90 * 60_000 });

const DAMAGED = JSON.stringify({
  state: {
    transcriptHistory: [
      { ...newest, audio_duration_s: "2.0", model: { name: "Base" } },
      { ...older, provider: { id: "openai" }, processed_text: ["Book it."] },
      { ...older, text: { html: "<b>lost</b>" } },
      null,
      "not an entry",
    ],
    lastResult: { ...newest, audio_duration_s: "2.0", model: { name: "Base" }, provider: ["openai"] },
  },
  version: 0,
});

test("starts with its frame over a damaged history, shows what is left, and every view opens", async ({
  page,
  bridge,
}, testInfo) => {
  await page.clock.setFixedTime(NOW);
  const warnings: string[] = [];
  page.on("console", (m) => void (m.type() === "warning" && warnings.push(m.text())));
  await openMainLayout(page, bridge, { storage: { "tindlewick-history": DAMAGED } });

  await expect(page.getByRole("button", { name: "Start recording" })).toBeVisible();
  const panel = page.getByRole("region", { name: "Last result" });
  await expect(panel).toContainText(newest.text);
  await expect(panel).toContainText("7 words");
  await expect(panel).not.toContainText("s audio");
  expect(warnings.filter((w) => w.startsWith("[DictationStore]"))).toEqual([
    "[DictationStore] Stored history has damaged records: 3 entries and 7 fields that cannot be shown were dropped; " +
      "the rest is kept",
  ]);
  await shot(page, testInfo, "damaged-history-record-view");

  await openView(page, "History");
  const cards = page.getByRole("list", { name: "Dictations" }).getByRole("listitem");
  await expect(cards).toHaveCount(2);
  await expect(cards.nth(0)).toContainText(newest.text);
  await expect(cards.nth(1)).toContainText(older.text);
  await shot(page, testInfo, "damaged-history-history-view");

  await openView(page, "Statistics");
  await expect(page.getByRole("heading", { name: "Statistics" })).toBeVisible();
  await openView(page, "Settings");
  await expect(page.getByRole("region", { name: "Settings" })).toBeVisible();
  await openView(page, "Record");
  await expect(page.getByRole("button", { name: "Start recording" })).toBeVisible();
  // The watch fixture fails the test on any page error or console error.
});

test("a view that fails shows a notice in its place; the frame, Settings and the other views work on", async ({
  page,
  bridge,
  watch,
}, testInfo) => {
  // A result the views cannot show (its text an object) breaks the two views
  // that show it; each failure is logged (React's own report of the error
  // caught, in its production form, and ours).
  watch.allow(/React error #31|Objects are not valid as a React child/);
  watch.allow(/^\[App\] The (record|history) view failed:/);
  await page.clock.setFixedTime(NOW);
  await openMainLayout(page, bridge);
  await expect.poll(() => listened(bridge, "pipeline-complete")).toBeGreaterThan(0);
  await bridge.emit("pipeline-complete", result({ text: { html: "<b>not text</b>" } as unknown as string }));

  const notice = page.getByRole("alert").filter({ hasText: "This view could not be shown" });
  await expect(notice).toBeVisible();
  await expect(notice.getByRole("button", { name: "Try again" })).toBeVisible();
  await expect(page.getByRole("navigation", { name: "Views" })).toBeVisible();
  await shot(page, testInfo, "view-boundary-record-view");

  await openView(page, "Settings");
  await expect(page.getByRole("region", { name: "Settings" })).toBeVisible();
  await openView(page, "Statistics");
  await expect(page.getByRole("heading", { name: "Statistics" })).toBeVisible();
  await openView(page, "History");
  await expect(notice).toBeVisible();
  await openView(page, "Dictionary");
  await expect(notice).toHaveCount(0);
});

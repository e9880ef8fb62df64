// The history view against a stored history: search, deleting while a
// search filters the list (the stored record loses that entry), and "Clear
// all" only after the user confirms.
import type { Page } from "@playwright/test";
import type { HistoryEntry } from "../../src/lib/types";
import { historyEntry } from "../fixtures/mainWindow";
import { expect, test } from "./harness";
import { openMainLayout, openView } from "./mainWindow";

const NOW = new Date("2025-06-20T15:00:00Z").getTime();

const entry = (text: string, minutesAgo: number, fields: Partial<HistoryEntry> = {}) =>
  historyEntry({ text, word_count: text.split(" ").length, timestamp: NOW - minutesAgo * 60_000, ...fields });

const HISTORY = [
  entry("ship the quarterly report today", 2),
  entry("call the plumber", 30, { processed_text: "Call the plumber about the REPORT.", provider: "openai", post_processing_ms: 640 }),
  entry("groceries milk eggs", 90),
  entry("draft the report outline", 60 * 26),
];

const storedTexts = (page: Page) =>
  page.evaluate(() =>
    (JSON.parse(localStorage.getItem("tindlewick-history")!).state.transcriptHistory as Array<{ text: string }>).map((e) => e.text),
  );

test.beforeEach(async ({ page, bridge }) => {
  await page.clock.setFixedTime(NOW);
  await openMainLayout(page, bridge, {
    storage: { "tindlewick-history": JSON.stringify({ state: { transcriptHistory: HISTORY, lastResult: HISTORY[0] }, version: 0 }) },
  });
  await openView(page, "History");
});

const cards = (page: Page) => page.getByRole("list", { name: "Dictations" }).getByRole("listitem");

test("lists the stored dictations newest first with their figures", async ({ page }) => {
  await expect(cards(page)).toHaveCount(4);
  await expect(cards(page).first()).toContainText("ship the quarterly report today");
  await expect(cards(page).first()).toContainText("2m ago");
  const rewritten = cards(page).nth(1);
  await expect(rewritten).toContainText("Call the plumber about the REPORT.");
  await expect(rewritten).toContainText("Original: call the plumber");
  await expect(rewritten).toContainText("+640ms");
  await expect(rewritten).toContainText("OpenAI");
  await expect(cards(page).nth(3)).toContainText("1d ago");
});

test("search filters; deleting while filtered removes that entry from the stored history", async ({ page }) => {
  await page.getByRole("searchbox", { name: "Search dictations" }).fill("report");
  await expect(cards(page)).toHaveCount(3);
  await page.getByRole("searchbox", { name: "Search dictations" }).fill("report ");
  await expect(cards(page)).toHaveCount(2);
  await page.getByRole("searchbox", { name: "Search dictations" }).fill("REPORT");
  await expect(cards(page)).toHaveCount(3);

  const outline = cards(page).filter({ hasText: "draft the report outline" });
  await outline.hover();
  await outline.getByRole("button", { name: "Delete entry" }).click();
  await expect(cards(page)).toHaveCount(2);
  expect(await storedTexts(page)).toEqual(["ship the quarterly report today", "call the plumber", "groceries milk eggs"]);

  await page.getByRole("button", { name: "Clear search" }).click();
  await expect(cards(page)).toHaveCount(3);
  await page.getByRole("searchbox", { name: "Search dictations" }).fill("zebra");
  await expect(page.getByText('No results for "zebra"')).toBeVisible();
});

test("Clear all asks first: Cancel keeps everything, Delete all empties the history", async ({ page }) => {
  await page.getByRole("button", { name: "Clear all" }).click();
  const dialog = page.getByRole("dialog", { name: "Clear all history?" });
  await expect(dialog).toContainText("This deletes all 4 dictations");
  await dialog.getByRole("button", { name: "Cancel" }).click();
  await expect(dialog).toHaveCount(0);
  await expect(cards(page)).toHaveCount(4);
  expect(await storedTexts(page)).toHaveLength(4);

  await page.getByRole("button", { name: "Clear all" }).click();
  await page.getByRole("dialog", { name: "Clear all history?" }).getByRole("button", { name: "Delete all" }).click();
  await expect(page.getByText("Nothing here yet")).toBeVisible();
  expect(await storedTexts(page)).toEqual([]);
  await page.reload();
  await openView(page, "History");
  await expect(page.getByText("Nothing here yet")).toBeVisible();
});

test("copy writes the delivered text to the clipboard", async ({ page, bridge }) => {
  const card = cards(page).nth(1);
  await card.getByRole("button", { name: "Copy" }).click();
  await expect(card.getByRole("button", { name: "Copied" })).toBeVisible();
  expect(bridge.calls("plugin:clipboard-manager|write_text").map((c) => c.args)).toEqual([
    { text: "Call the plumber about the REPORT." },
  ]);
});

// What's New against changelogs that are valid but hostile in size or shape
// (an item indented by 400,000 spaces, 22,000 entries, long lines of inline
// markers, a member 100,000 deep): each shows within seconds, as a bounded
// number of elements, and the page's main thread keeps answering. A normal
// changelog and one with more releases than a page are saved as screenshots.
import type { Page } from "@playwright/test";
import { expect, saveScreenshot, test, SITE_ORIGIN } from "./harness";
import { openMainLayout, openView } from "./mainWindow";

/** Answers the changelog of every type with `body` as it stands. */
async function serveChangelog(page: Page, body: string) {
  await page.route(`${SITE_ORIGIN}/api/changelog**`, (route) =>
    route.fulfill({ status: 200, contentType: "application/json", headers: { "Access-Control-Allow-Origin": "*" }, body }),
  );
}

const release = (version: string, summary: string, body: string, date = "2025-06-18") => ({
  date,
  version,
  summary,
  body,
  type: "Desktop",
  types: ["desktop"],
});

const changelog = (entries: unknown[], more = "") =>
  `{"latest_date": "2025-06-18", ${more}"entries": ${JSON.stringify(entries)}}`;

const markerLine = (() => {
  const piece = "*a*`b`*c*`d`*e*`f`*g*`h`*i*`j`*k*`l`*m*`n`*o*`p`[q](https://s.test) _ < [ ](";
  return piece.repeat(Math.ceil(40_000 / piece.length)).slice(0, 40_000);
})();

const DOCUMENTS = [
  {
    name: "an item indented by 400,000 spaces",
    body: changelog([release("0.9.1", "Deep indent", `- first\n${" ".repeat(400_000)}- deep`)]),
    shows: "Deep indent",
  },
  {
    name: "22,000 entries",
    body: changelog([
      release("0.9.2", "The first of many", "- newest"),
      ...Array.from({ length: 21_999 }, () => ({ types: ["desktop"] })),
    ]),
    shows: "The first of many",
  },
  {
    name: "12 lines of 40,000 inline markers",
    body: changelog(Array.from({ length: 12 }, (_, n) => release(`0.8.${12 - n}`, `Markers ${12 - n}`, markerLine))),
    shows: "Markers 12",
  },
  {
    name: "a member 100,000 deep",
    body: changelog([release("0.9.3", "Beside a deep member", "- kept")], `"deep": ${"[".repeat(100_000)}${"]".repeat(100_000)}, `),
    shows: "Beside a deep member",
  },
];

/** Whether the page's main thread runs a script within 5 seconds. */
async function answers(page: Page): Promise<boolean> {
  const late = new Promise<false>((resolve) => setTimeout(() => resolve(false), 5000));
  return Promise.race([page.evaluate(() => true), late]);
}

for (const { name, body, shows } of DOCUMENTS) {
  test(`a changelog with ${name} shows within seconds, bounded, and the page keeps answering`, async ({
    page,
    bridge,
  }) => {
    expect(body.length).toBeLessThan(512 * 1024);
    await serveChangelog(page, body);
    await openMainLayout(page, bridge);
    await openView(page, "What's New");
    expect(await answers(page)).toBe(true);
    const releases = page.getByRole("list", { name: "Releases" });
    await expect(releases.getByRole("heading", { name: shows })).toBeVisible({ timeout: 10_000 });
    expect(await answers(page)).toBe(true);

    // A page of releases, each a bounded number of elements, whatever the document holds.
    expect(await releases.locator(":scope > li").count()).toBeLessThanOrEqual(10);
    expect(await releases.locator("*").count()).toBeLessThanOrEqual(10 * 1600);
    await expect(releases.locator("ul ul ul ul ul ul ul")).toHaveCount(0);

    const search = page.getByRole("textbox", { name: "Search releases" });
    await search.fill("zq");
    await expect(page.getByText("No matches")).toBeVisible({ timeout: 10_000 });
    await search.fill("");
    await expect(releases.getByRole("heading", { name: shows })).toBeVisible({ timeout: 10_000 });
    expect(await answers(page)).toBe(true);
  });
}

test("a normal changelog, and one with more releases than a page", async ({ page, bridge }, testInfo) => {
  const notes = [
    "- **New:** the pill comes to rest once a dictation is delivered",
    "- Faster start: the main window paints before the model is loaded",
    "  - the first dictation no longer waits for the tray",
    "- Fixed a crash when the microphone was unplugged during a recording",
    "See the [release notes](https://site.test/notes) for `0.9.x`.",
  ].join("\n");
  const entries = Array.from({ length: 25 }, (_, n) =>
    release(`0.9.${25 - n}`, n === 0 ? "Steadier pill and faster start" : `Release 0.9.${25 - n}`, notes, `2025-06-${String(18 - Math.floor(n / 2)).padStart(2, "0")}`),
  );
  await page.clock.setFixedTime(new Date("2025-06-20T12:00:00Z"));
  await serveChangelog(page, changelog(entries.slice(0, 3)));
  await openMainLayout(page, bridge);
  await openView(page, "What's New");
  const releases = page.getByRole("list", { name: "Releases" });
  await expect(releases.getByRole("heading", { name: "Steadier pill and faster start" })).toBeVisible();
  await expect(page.getByRole("button", { name: "Show more" })).toHaveCount(0);
  await saveScreenshot(page, testInfo, "whats-new-normal");

  await page.unroute(`${SITE_ORIGIN}/api/changelog**`);
  await serveChangelog(page, changelog(entries));
  // Another type is fetched afresh (the desktop one is kept for 15 minutes).
  await page.getByRole("button", { name: "Everything" }).click();
  await expect(releases.locator(":scope > li")).toHaveCount(10);
  const more = page.getByRole("button", { name: "Show more" });
  await more.scrollIntoViewIfNeeded();
  await saveScreenshot(page, testInfo, "whats-new-show-more");
  await more.click();
  await expect(releases.locator(":scope > li")).toHaveCount(20);
  await more.click();
  await expect(releases.locator(":scope > li")).toHaveCount(25);
  await expect(more).toHaveCount(0);
});

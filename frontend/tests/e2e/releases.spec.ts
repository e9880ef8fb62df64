// What's New, the update banner and the feedback form as the program serves
// them, under the real page policy: a hostile changelog stays inert text,
// an update offered by the native side opens the changes since the running
// version, and a feedback reply that says it was not taken is shown as such.
import { test, expect, SITE_ORIGIN } from "./harness";
import { answerSettings, onboarded } from "./mainWindow";

const HOSTILE_BODY = [
  "<script>window.__pwned = 'script'</script>",
  '- <img src=x onerror="window.__pwned = \'img\'"> **bold** `<b>code</b>`',
  "- [click](javascript:window.__pwned='link') and [data](data:text/html,<script>alert(1)</script>)",
  '- [quoted](https://site.test/" onmouseover="window.__pwned=\'attr\') [single](https://site.test/\' onfocus=\'x)',
  '<iframe src="https://site.test/frame"></iframe><style>body{display:none}</style><svg onload="window.__pwned=1">',
  "[notes](https://site.test/notes?a=1&b=2)",
].join("\n");

function changelog(entries: unknown[], latest = "2025-03-18") {
  return { latest_date: latest, entries };
}

async function routeChangelog(page: import("@playwright/test").Page, doc: unknown) {
  await page.route(`${SITE_ORIGIN}/api/changelog**`, (route) =>
    route.fulfill({
      status: 200,
      contentType: "application/json",
      headers: { "Access-Control-Allow-Origin": "*" },
      body: JSON.stringify(doc),
    }),
  );
}

test.beforeEach(async ({ page, bridge }) => {
  answerSettings(bridge);
  bridge.respond("plugin:app|version", "0.6.17");
  bridge.respond("get_update_status", { status: "idle" });
  await onboarded(page);
});

test("a hostile changelog is rendered as inert elements, with no policy violation", async ({ page }) => {
  await routeChangelog(
    page,
    changelog([
      {
        date: "2025-03-18",
        version: "0.6.18",
        summary: '<img src=x onerror="window.__pwned=\'summary\'">Faster',
        body: HOSTILE_BODY,
        type: "Desktop",
        types: ["desktop"],
      },
    ]),
  );
  await page.goto("/");
  await page.getByRole("button", { name: "What's New" }).click();
  const release = page.getByRole("list", { name: "Releases" });
  await expect(release.getByRole("heading", { level: 2 })).toHaveText('<img src=x onerror="window.__pwned=\'summary\'">Faster');
  await expect(release.getByText("<script>window.__pwned = 'script'</script>")).toBeVisible();
  await expect(release.locator("script, img, iframe, style, svg:not([aria-hidden]), object")).toHaveCount(0);
  await expect(release.locator("strong")).toHaveText("bold");
  await expect(release.locator("code")).toHaveText("<b>code</b>");
  const hrefs = await release.locator("a").evaluateAll((links) => links.map((a) => a.getAttribute("href")));
  expect(hrefs).toEqual([
    'https://site.test/" onmouseover="window.__pwned=\'attr\'',
    "https://site.test/' onfocus='x",
    "https://site.test/notes?a=1&b=2",
  ]);
  const attributes = await release.locator("*").evaluateAll((nodes) =>
    nodes.flatMap((n) => n.getAttributeNames().filter((name) => /^on/i.test(name))),
  );
  expect(attributes).toEqual([]);
  for (const link of await release.locator("a").all()) {
    await expect(link).toHaveAttribute("target", "_blank");
    await expect(link).toHaveAttribute("rel", /noopener/);
  }
  await release.locator("a").first().hover();
  expect(await page.evaluate(() => (window as unknown as { __pwned?: unknown }).__pwned)).toBeUndefined();
  // The watch fixture fails the test on any console error or policy violation.
});

test("an update ready to install opens the changes since the running version", async ({ page, bridge }) => {
  await routeChangelog(
    page,
    changelog([
      { date: "2025-03-18", version: "v0.6.18", summary: "Faster start", body: "- quicker", type: "Desktop", types: ["desktop"] },
      { date: "2025-03-01", version: "0.6.17", summary: "Running one", body: "", type: "Desktop", types: ["desktop"] },
      { date: "2025-02-01", version: "0.6.16", summary: "Older", body: "", type: "Desktop", types: ["desktop"] },
    ]),
  );
  await page.goto("/");
  await expect(page.getByRole("button", { name: "Start recording" })).toBeVisible();
  expect(await bridge.emit("update-status", { status: "ready", version: "0.6.18", notes: "", beta: false })).toBeGreaterThan(0);
  const banner = page.getByRole("status", { name: "Update" });
  await expect(banner).toContainText("v0.6.18 — Faster start");
  await banner.getByRole("button", { name: "What's New" }).click();
  await expect(page.getByText("Showing changes since v0.6.17")).toBeVisible();
  await expect(page.getByRole("list", { name: "Releases" }).getByRole("listitem").filter({ has: page.locator("h2, h3") })).toHaveCount(1);

  await banner.getByRole("button", { name: "Restart to update" }).click();
  await expect.poll(() => bridge.calls("install_update").length).toBe(1);
  await banner.getByRole("button", { name: "Dismiss update notification" }).click();
  await expect(banner).toHaveCount(0);
  expect(bridge.calls("dismiss_update").map((c) => c.args)).toEqual([{ version: "0.6.18" }]);
});

test("feedback the backend did not take is shown as a failure, with every field kept", async ({ page, bridge }) => {
  bridge.respond("submit_beta_feedback", { success: false, id: null, error: "Feedback is closed for this build" });
  await page.goto("/");
  await page.getByRole("button", { name: "Feedback" }).click();
  await page.getByLabel("Email").fill("ada@example.com");
  await page.getByLabel("Subject").fill("The pill flickers");
  await page.getByLabel("Description").fill("Every time I start.");
  await page.getByLabel("Subject").press("Enter");
  await expect(page.getByRole("alert")).toHaveText("Feedback is closed for this build");
  await expect(page.getByText("Feedback submitted successfully. Thank you!")).toHaveCount(0);
  await expect(page.getByLabel("Subject")).toHaveValue("The pill flickers");
  expect(bridge.calls("submit_beta_feedback").map((c) => c.args)).toEqual([
    {
      email: "ada@example.com",
      name: "",
      category: "bug",
      subject: "The pill flickers",
      description: "Every time I start.",
    },
  ]);
});

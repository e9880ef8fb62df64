// The harness itself: a console error, an uncaught page error or a policy
// violation that a test did not say it expects fails that test; one it
// allowed does not.
import { test, expect } from "./harness";

test.describe("the page watch", () => {
  const faults: [string, string][] = [
    ["a console error", "console.error('something broke')"],
    ["an uncaught error", "setTimeout(() => { throw new Error('uncaught') }, 0)"],
    ["a policy violation", "fetch('https://example.com/').catch(() => {})"],
  ];
  for (const [name, script] of faults) {
    test(`fails a test on ${name}`, async ({ page }) => {
      test.fail();
      await page.goto("/index.html");
      await expect(page.getByRole("heading", { name: "Link your account" })).toBeVisible();
      await page.evaluate(script);
      await page.waitForTimeout(300);
    });
  }

  test("lets a test through with the problem it allowed", async ({ page, watch }) => {
    await page.goto("/index.html");
    await expect(page.getByRole("heading", { name: "Link your account" })).toBeVisible();
    watch.allow(/expected trouble/);
    await page.evaluate(() => console.error("expected trouble"));
    await expect.poll(() => watch.problems.length).toBe(1);
  });
});

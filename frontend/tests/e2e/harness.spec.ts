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

test.describe("held commands", () => {
  test("wait until the test answers, then answer every later call the same", async ({ page, bridge }) => {
    await page.goto("/index.html");
    const held = bridge.hold("download_model");
    const call = () =>
      page.evaluate(() =>
        window.__TINDLEWICK__!.invoke("download_model", { modelType: "TinyEn" }).then(
          (value) => ({ value }),
          (error) => ({ error }),
        ),
      );
    const first = call();
    await expect.poll(() => bridge.calls("download_model").length).toBe(1);
    const settled = await Promise.race([first.then(() => "settled"), page.waitForTimeout(300).then(() => "waiting")]);
    expect(settled).toBe("waiting");
    held.reject("Model download failed: HTTP 503");
    expect(await first).toEqual({ error: "Model download failed: HTTP 503" });
    expect(await call()).toEqual({ error: "Model download failed: HTTP 503" });
  });
});

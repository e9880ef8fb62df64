// Both pages as the program serves them (embedded bytes, real policy), with
// the mock bridge: they load without a console error or policy violation,
// take answers and events through the bridge as data, and run no script the
// policy does not name.
import { test, expect, SITE_ORIGIN } from "./harness";
import { answerSettings, listened, onboarded, result } from "./mainWindow";

function directives(policy: string): Map<string, string[]> {
  const map = new Map<string, string[]>();
  for (const part of policy.split(";")) {
    const [name, ...sources] = part.trim().split(/\s+/);
    if (name) map.set(name, sources);
  }
  return map;
}

test.describe("the main page", () => {
  test("loads under the real policy and shows what the bridge answers", async ({ page, bridge }) => {
    answerSettings(bridge, { get_hotkey: "Ctrl+Alt+K" });
    await onboarded(page);
    const response = await page.goto("/index.html");
    await expect(page.getByText("Ctrl + Alt + K", { exact: true })).toBeVisible();
    expect(bridge.calls("get_hotkey")).toHaveLength(1);
    // The style sheet applied: the page background is the dark token.
    const [shown, token] = await page.evaluate(() => {
      const probe = document.createElement("div");
      probe.style.backgroundColor = "hsl(222 47% 6%)";
      document.body.appendChild(probe);
      return [getComputedStyle(document.body).backgroundColor, getComputedStyle(probe).backgroundColor];
    });
    expect(shown).toBe(token);

    const policy = directives(response!.headers()["content-security-policy"]);
    expect(policy.get("default-src")).toEqual(["'self'"]);
    expect(policy.get("connect-src")).toEqual(["'self'", SITE_ORIGIN]);
    expect(policy.get("img-src")).toEqual(["'self'"]);
    for (const name of ["frame-src", "frame-ancestors", "object-src", "base-uri", "form-action"])
      expect(policy.get(name), name).toEqual(["'none'"]);
    const scripts = policy.get("script-src")!;
    expect(scripts[0]).toBe("'self'");
    expect(scripts.length).toBeGreaterThanOrEqual(3);
    for (const source of scripts.slice(1)) expect(source).toMatch(/^'sha256-[A-Za-z0-9+/]{43}='$/);
    expect(policy.has("style-src")).toBe(false);
    const text = [...policy.values()].flat().join(" ");
    expect(text).not.toContain("unsafe-eval");
    expect(text).not.toContain("unsafe-inline");
  });

  test("shows a refused command's error text", async ({ page, bridge }) => {
    answerSettings(bridge);
    bridge.reject("start_dictation", "Recording error: No input device available");
    await onboarded(page);
    await page.goto("/");
    await page.getByRole("button", { name: "Start recording" }).click();
    await expect(page.getByRole("alert")).toHaveText("Recording error: No input device available");
  });

  test("shows an event's text as text, never as markup", async ({ page, bridge }) => {
    answerSettings(bridge);
    await onboarded(page);
    await page.goto("/index.html");
    await expect(page.getByRole("button", { name: "Start recording" })).toBeVisible();
    await expect.poll(() => listened(bridge, "pipeline-complete")).toBe(1);
    const panel = page.getByRole("region", { name: "Last result" });
    const cases = [
      { payload: result({ text: "raw words", processed_text: null }), shown: "raw words" },
      { payload: result({ text: "raw", processed_text: "Rewritten." }), shown: "Rewritten." },
      {
        payload: result({ text: "<b>bold</b><img src=x onerror=alert(1)> & \"q\" '); //", processed_text: null }),
        shown: "<b>bold</b><img src=x onerror=alert(1)> & \"q\" '); //",
      },
    ];
    for (const { payload, shown } of cases) {
      expect(await bridge.emit("pipeline-complete", payload)).toBe(1);
      await expect(panel.locator("p").first()).toHaveText(shown);
    }
    await expect(panel.locator("b, img")).toHaveCount(0);
    expect(await bridge.emit("clipboard-restore-failed", "x")).toBe(0);
  });

  test("a client-side route is answered with the main page", async ({ page, bridge }) => {
    answerSettings(bridge);
    await onboarded(page);
    await page.goto("/settings/models");
    await expect(page.getByRole("navigation", { name: "Views" })).toBeVisible();
  });

  test("may fetch the maker's site and nothing else", async ({ page, watch }) => {
    await page.route(`${SITE_ORIGIN}/**`, (route) =>
      route.fulfill({
        status: 200,
        contentType: "application/json",
        headers: { "Access-Control-Allow-Origin": "*" },
        body: '{"entries":[]}',
      }),
    );
    await page.goto("/index.html");
    await expect(page.getByRole("heading", { name: "Link your account" })).toBeVisible();
    const site = await page.evaluate(async (origin) => {
      const response = await fetch(`${origin}/api/changelog?type=desktop`);
      return response.json();
    }, SITE_ORIGIN);
    expect(site).toEqual({ entries: [] });

    watch.allow(/connect-src blocked https:\/\/example\.com/);
    watch.allow(/Content Security Policy|Failed to fetch|Refused to connect/);
    const elsewhere = await page.evaluate(() =>
      fetch("https://example.com/x").then(
        () => "fetched",
        () => "refused",
      ),
    );
    expect(elsewhere).toBe("refused");
    await expect.poll(() => watch.violations().map((v) => v.text)).toContainEqual(
      expect.stringMatching(/^connect-src blocked https:\/\/example\.com/),
    );
  });
});

test.describe("the pill page", () => {
  test("applies its inline style with this load's nonce, a new one each load", async ({ page, bridge }) => {
    bridge.respond("get_pill_idle_style", "orb");
    const nonces: string[] = [];
    for (let load = 0; load < 2; load++) {
      const response = await page.goto("/pill.html");
      const policy = directives(response!.headers()["content-security-policy"]);
      const styles = policy.get("style-src")!;
      expect(styles).toHaveLength(2);
      expect(styles[0]).toBe("'self'");
      const nonce = /^'nonce-(.+)'$/.exec(styles[1])![1];
      expect(await page.evaluate(() => (document.querySelector("style[nonce]") as HTMLElement).nonce)).toBe(nonce);
      // The style element took effect: everything outside the capsule is see-through.
      for (const selector of ["html", "body", "#pill-root"])
        await expect(page.locator(selector)).toHaveCSS("background-color", "rgba(0, 0, 0, 0)");
      // The page took the idle style from the native side: the orb, no wordmark.
      await expect(page.locator("[data-pill-state] canvas")).toHaveCount(1);
      await expect(page.locator("[data-pill-state]")).not.toContainText("Tindlewick");
      nonces.push(nonce);
    }
    expect(nonces[0]).not.toBe(nonces[1]);
  });

  test("follows the dictation events and asks to drag and for its menu", async ({ page, bridge }) => {
    await page.goto("/pill.html");
    const body = page.locator("[data-pill-state]");
    await expect(body).toHaveAttribute("data-pill-state", "idle");
    await expect.poll(() => bridge.calls("plugin:event|listen").length).toBeGreaterThanOrEqual(20);
    const sequence: [string, unknown, string][] = [
      ["recording-started", null, "recording"],
      ["transcribing", null, "transcribing"],
      ["processing-started", null, "processing"],
      ["pipeline-aborted", null, "idle"],
      ["recording-started", null, "recording"],
      ["pipeline-error", "Dictation failed: x", "error"],
    ];
    for (const [event, payload, shown] of sequence) {
      expect(await bridge.emit(event, payload)).toBe(1);
      await expect(body).toHaveAttribute("data-pill-state", shown);
    }

    await body.dispatchEvent("mousedown", { button: 0, screenX: 10, screenY: 10 });
    await page.evaluate(() => window.dispatchEvent(new MouseEvent("mousemove", { buttons: 1, screenX: 30, screenY: 10 })));
    await body.dispatchEvent("mousedown", { button: 1, screenX: 10, screenY: 10 });
    await page.evaluate(() => window.dispatchEvent(new MouseEvent("mousemove", { buttons: 4, screenX: 30, screenY: 10 })));
    await expect.poll(() => bridge.calls("plugin:window|start_dragging").length).toBe(1);
    await body.click({ button: "right" });
    await expect.poll(() => bridge.calls("pill_context_menu").length).toBe(1);
  });
});

test.describe("both pages", () => {
  for (const path of ["/index.html", "/pill.html"]) {
    test(`${path} runs no script added inline`, async ({ page, watch }) => {
      await page.goto(path);
      await expect(page.locator("#root > *, [data-pill-state]")).toHaveCount(1);
      watch.allow(/script-src/);
      watch.allow(/Refused to execute inline/);
      const ran = await page.evaluate(async () => {
        const script = document.createElement("script");
        script.textContent = "window.__inline = true";
        document.body.appendChild(script);
        const handler = document.createElement("img");
        handler.setAttribute("onerror", "window.__handler = true");
        handler.src = "/missing.png";
        document.body.appendChild(handler);
        await new Promise((resolve) => setTimeout(resolve, 300));
        const w = window as unknown as { __inline?: boolean; __handler?: boolean };
        return { inline: w.__inline ?? false, handler: w.__handler ?? false };
      });
      expect(ran).toEqual({ inline: false, handler: false });
      await expect.poll(() => watch.violations().length).toBeGreaterThanOrEqual(1);
      expect(watch.violations().every((v) => /^script-src/.test(v.text))).toBe(true);
    });

    // WebKitGTK keeps memory behind every Web Animation; motion animates by
    // itself when the engine's are not there.
    test(`${path} animates without the engine's Web Animations`, async ({ page }) => {
      await page.goto(path);
      await expect(page.locator("#root > *, [data-pill-state]")).toHaveCount(1);
      expect(await page.evaluate(() => "animate" in Element.prototype)).toBe(false);
    });
  }
});

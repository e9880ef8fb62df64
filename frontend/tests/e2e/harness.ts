// What every browser test stands on:
//   - pageServer (one per worker): tw_page_server, the shell's own page
//     serving (embedded bytes, fallbacks, nonces, policy) on a loopback port;
//     its path comes from TINDLEWICK_PAGE_SERVER (ctest sets it).
//   - bridge (automatic): a mock of window.__TINDLEWICK__, installed before any script of
//     the page runs. It records every invoke (bridge.calls()), answers from
//     bridge.respond()/bridge.reject() (unanswered commands resolve null) or
//     keeps a command's calls waiting until the test answers them
//     (bridge.hold()), and bridge.emit(event, payload) reaches the page's
//     listeners as data.
//   - watch (automatic): a test fails on any console error, uncaught page
//     error or securitypolicyviolation, unless it said it expects it with
//     watch.allow(pattern).
//   - site (automatic): the maker's site answers the changelog with an empty
//     one, as the main window asks for it at start; a test's own page.route
//     for the site takes precedence.
import { spawn, type ChildProcess } from "node:child_process";
import path from "node:path";
import { test as base, expect, type Page, type TestInfo } from "@playwright/test";

export { expect };

export const SITE_ORIGIN = "http://127.0.0.1:9";

export interface RecordedCall {
  cmd: string;
  args: Record<string, unknown>;
}

type Answer = { ok: true; value: unknown } | { ok: false; error: string };

/** Answers the calls of a held command: those waiting and every later one. */
export interface HeldCommand {
  resolve(value: unknown): void;
  reject(error: string): void;
}

export class MockBridge {
  private readonly answers = new Map<string, Answer>();
  private readonly held = new Map<string, Promise<Answer>>();
  private readonly recorded: RecordedCall[] = [];

  constructor(private readonly page: Page) {}

  async install(facts = { platform: "linux", arch: "x86_64", siteOrigin: SITE_ORIGIN }): Promise<void> {
    await this.page.exposeBinding("__twMockInvoke", (_source, cmd: string, args: Record<string, unknown>) => {
      this.recorded.push({ cmd, args });
      return this.held.get(cmd) ?? this.answers.get(cmd) ?? { ok: true, value: null };
    });
    await this.page.addInitScript((facts) => {
      const handlers = new Map<number, { event: string; handler: (e: unknown) => void }>();
      let next = 1;
      const call = window as unknown as {
        __twMockInvoke(cmd: string, args: unknown): Promise<{ ok: boolean; value?: unknown; error?: string }>;
      };
      const invoke = async (cmd: string, args?: Record<string, unknown>) => {
        const answer = await call.__twMockInvoke(String(cmd), args === undefined ? {} : args);
        if (answer.ok) return answer.value ?? null;
        throw answer.error;
      };
      const unlisten = async (id: number) => {
        handlers.delete(id);
        await invoke("plugin:event|unlisten", { eventId: id });
      };
      const listen = async (event: string, handler: (e: unknown) => void) => {
        await invoke("plugin:event|listen", { event: String(event) });
        const id = next++;
        handlers.set(id, { event: String(event), handler });
        return () => unlisten(id);
      };
      Object.defineProperty(window, "__twMockEmit", {
        value: (event: string, payloadText: string) => {
          let delivered = 0;
          for (const entry of Array.from(handlers.values())) {
            if (entry.event !== event) continue;
            entry.handler({ event, payload: JSON.parse(payloadText) });
            delivered++;
          }
          return delivered;
        },
      });
      Object.defineProperty(window, "__TINDLEWICK__", {
        value: Object.freeze({ invoke, listen, unlisten, ...facts }),
      });
    }, facts);
  }

  respond(cmd: string, value: unknown): void {
    this.answers.set(cmd, { ok: true, value });
  }

  reject(cmd: string, error: string): void {
    this.answers.set(cmd, { ok: false, error });
  }

  // Calls of `cmd` from now on wait until the handle answers them.
  hold(cmd: string): HeldCommand {
    let settle!: (answer: Answer) => void;
    this.held.set(cmd, new Promise<Answer>((resolve) => (settle = resolve)));
    const answer = (value: Answer) => {
      this.held.delete(cmd);
      this.answers.set(cmd, value);
      settle(value);
    };
    return { resolve: (value) => answer({ ok: true, value }), reject: (error) => answer({ ok: false, error }) };
  }

  calls(cmd?: string): RecordedCall[] {
    return cmd === undefined ? [...this.recorded] : this.recorded.filter((c) => c.cmd === cmd);
  }

  // Sends the event to the page as JSON data; resolves to the number of
  // listeners that heard it.
  emit(event: string, payload: unknown): Promise<number> {
    const text = JSON.stringify(payload);
    return this.page.evaluate(
      ([event, text]) =>
        (window as unknown as { __twMockEmit(e: string, p: string): number }).__twMockEmit(event, text),
      [event, text] as const,
    );
  }
}

export interface Problem {
  kind: "console" | "pageerror" | "violation";
  text: string;
}

export class PageWatch {
  readonly problems: Problem[] = [];
  private readonly allowed: RegExp[] = [];

  allow(pattern: RegExp): void {
    this.allowed.push(pattern);
  }

  unexpected(): Problem[] {
    return this.problems.filter((p) => !this.allowed.some((re) => re.test(p.text)));
  }

  violations(): Problem[] {
    return this.problems.filter((p) => p.kind === "violation");
  }
}

async function startPageServer(): Promise<{ origin: string; process: ChildProcess }> {
  const program = process.env.TINDLEWICK_PAGE_SERVER;
  if (!program)
    throw new Error(
      "TINDLEWICK_PAGE_SERVER is not set: run these tests through ctest (ctest -R frontend_e2e), " +
        "or build tw_page_server (ninja -C build tw_page_server) and point the variable at it",
    );
  const child = spawn(program, ["--port", "0", "--site-origin", SITE_ORIGIN], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const origin = await new Promise<string>((resolve, reject) => {
    let seen = "";
    child.stdout!.on("data", (chunk: Buffer) => {
      seen += chunk.toString();
      const match = /Listening on (http:\/\/\S+)/.exec(seen);
      if (match) resolve(match[1]);
    });
    child.on("exit", (code) => reject(new Error(`tw_page_server ended with ${code}: ${seen}`)));
    child.on("error", reject);
  });
  return { origin, process: child };
}

/** The changelog the stand-in site answers unless a test routes its own. */
export const EMPTY_CHANGELOG = { latest_date: "", entries: [] };

export const test = base.extend<
  { bridge: MockBridge; watch: PageWatch; site: void },
  { pageServer: { origin: string } }
>({
  pageServer: [
    async ({}, use) => {
      const server = await startPageServer();
      await use({ origin: server.origin });
      server.process.kill();
    },
    { scope: "worker" },
  ],
  baseURL: async ({ pageServer }, use) => {
    await use(pageServer.origin);
  },
  // Every page runs with the shell's bridge, as in the program, whether or
  // not the test talks to it.
  bridge: [
    async ({ page }, use) => {
      const bridge = new MockBridge(page);
      await bridge.install();
      await use(bridge);
    },
    { auto: true },
  ],
  site: [
    async ({ page }, use) => {
      await page.route(`${SITE_ORIGIN}/api/changelog**`, (route) =>
        route.fulfill({
          status: 200,
          contentType: "application/json",
          headers: { "Access-Control-Allow-Origin": "*" },
          body: JSON.stringify(EMPTY_CHANGELOG),
        }),
      );
      await use();
    },
    { auto: true },
  ],
  watch: [
    async ({ page }, use) => {
      const watch = new PageWatch();
      await page.exposeBinding("__twViolation", (_source, text: string) => {
        watch.problems.push({ kind: "violation", text });
      });
      await page.addInitScript(() => {
        document.addEventListener("securitypolicyviolation", (e) => {
          const report = (window as unknown as { __twViolation(text: string): void }).__twViolation;
          report(`${e.violatedDirective} blocked ${e.blockedURI || "inline"} (${e.sample})`);
        });
      });
      page.on("console", (message) => {
        if (message.type() === "error") watch.problems.push({ kind: "console", text: message.text() });
      });
      page.on("pageerror", (error) => watch.problems.push({ kind: "pageerror", text: String(error) }));
      await use(watch);
      expect(watch.unexpected(), "console errors, page errors or policy violations").toEqual([]);
    },
    { auto: true },
  ],
});

/**
 * Saves the page as `name`.png for a person to look at: in build/test-artifacts
 * when ctest runs the tests (TINDLEWICK_TEST_ARTIFACTS), else in the test's
 * output folder.
 */
export async function saveScreenshot(page: Page, testInfo: TestInfo, name: string): Promise<void> {
  const folder = process.env.TINDLEWICK_TEST_ARTIFACTS;
  await page.screenshot({ path: folder ? path.join(folder, `${name}.png`) : testInfo.outputPath(`${name}.png`) });
}

// The changelog against a site that sends without end or stops sending: the
// page gives the reply up (at the size cap, or at the deadline on the page's
// clock), shows the copy it kept, and stays usable; the site sees the
// connection dropped instead of feeding it for good.
import { createServer, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { expect, saveScreenshot, test, SITE_ORIGIN } from "./harness";
import { openMainLayout, openView } from "./mainWindow";

/** What the stand-in site did with one request. */
interface Reply {
  path: string;
  bytes: number;
  closed: boolean;
}

let server: Server;
let serverOrigin = "";
const replies: Reply[] = [];

/** Sends chunks of spaces as fast as the client takes them, until it hangs up. */
function sendForever(response: ServerResponse, reply: Reply) {
  const chunk = Buffer.alloc(64 * 1024, " ");
  const pump = () => {
    while (!reply.closed) {
      reply.bytes += chunk.length;
      if (!response.write(chunk)) return void response.once("drain", pump);
    }
  };
  pump();
}

test.beforeAll(async () => {
  server = createServer((request, response) => {
    const reply: Reply = { path: new URL(request.url!, "http://x").pathname, bytes: 0, closed: false };
    replies.push(reply);
    response.on("close", () => (reply.closed = true));
    response.writeHead(200, { "Content-Type": "application/json", "Access-Control-Allow-Origin": "*" });
    if (reply.path === "/forever") sendForever(response, reply);
    else response.write('{"latest_date": "2025-03-20", "entries": ['); // and nothing more
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  serverOrigin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});

test.afterAll(async () => {
  server.closeAllConnections();
  await new Promise((resolve) => server.close(resolve));
});

const NOW = new Date("2025-06-20T15:00:00Z").getTime();

/** The copy a visit a month ago left in storage. */
const STALE_COPY = JSON.stringify({
  fetchedAt: NOW - 30 * 24 * 60 * 60 * 1000,
  data: {
    latest_date: "2025-05-01",
    entries: [
      {
        date: "2025-05-01",
        version: "0.6.16",
        summary: "Kept from last time",
        body: "- still here",
        type: "Desktop",
        types: ["desktop"],
      },
    ],
  },
});

const requestsTo = (path: string) => replies.filter((r) => r.path === path);

test("a reply without end is given up at the cap: the kept copy shows, the window stays usable", async ({
  page,
  bridge,
}, testInfo) => {
  const before = requestsTo("/forever").length;
  await page.route(`${SITE_ORIGIN}/api/changelog**`, (route) =>
    route.continue({ url: `${serverOrigin}/forever${new URL(route.request().url()).search}` }),
  );
  await openMainLayout(page, bridge, { storage: { tw_changelog_cache_v1_desktop: STALE_COPY } });
  await openView(page, "What's New");
  await expect(page.getByRole("list", { name: "Releases" })).toContainText("Kept from last time");
  await saveScreenshot(page, testInfo, "changelog-endless-reply-kept-copy");

  // Every request the page made (the start-up check and the view's) was dropped by the page.
  const mine = () => requestsTo("/forever").slice(before);
  await expect.poll(() => mine().length).toBeGreaterThanOrEqual(1);
  await expect.poll(() => mine().every((r) => r.closed)).toBe(true);
  for (const reply of mine()) expect(reply.bytes).toBeLessThan(64 * 1024 * 1024);

  await openView(page, "History");
  await expect(page.getByRole("heading", { name: "History" })).toBeVisible();
  await openView(page, "What's New");
  await expect(page.getByRole("list", { name: "Releases" })).toContainText("Kept from last time");
});

test("a reply that stops coming is given up at the deadline: the kept copy shows", async ({ page, bridge }) => {
  const before = requestsTo("/stall").length;
  await page.clock.install({ time: NOW });
  await page.route(`${SITE_ORIGIN}/api/changelog**`, (route) =>
    route.continue({ url: `${serverOrigin}/stall${new URL(route.request().url()).search}` }),
  );
  await openMainLayout(page, bridge, { storage: { tw_changelog_cache_v1_desktop: STALE_COPY } });
  const mine = () => requestsTo("/stall").slice(before);

  // The start-up check waits on the site; the deadline ends it.
  await expect.poll(() => mine().length).toBe(1);
  await page.clock.fastForward(15_000);
  await expect.poll(() => mine()[0].closed).toBe(true);

  await openView(page, "What's New");
  await expect.poll(() => mine().length).toBe(2);
  await expect(page.locator('[data-placeholder="loading"]')).toBeVisible();
  await page.clock.fastForward(15_000);
  await expect(page.getByRole("list", { name: "Releases" })).toContainText("Kept from last time");
  await expect.poll(() => mine()[1].closed).toBe(true);
});

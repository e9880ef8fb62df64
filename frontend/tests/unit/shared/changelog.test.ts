import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  CHANGELOG_BODY_MAX_CHARS,
  CHANGELOG_COPY_MAX_CHARS,
  CHANGELOG_DEADLINE_MS,
  CHANGELOG_MAX_BYTES,
  CHANGELOG_MAX_ENTRIES,
  CHANGELOG_SUMMARY_MAX_CHARS,
  changelogClient,
  compareSemver,
  fetchChangelog,
  getChangelogSummary,
  getLastSeenDate,
  hasUnseenUpdates,
  markSeen,
  readChangelogDocument,
  type ChangelogDocument,
  type ChangelogEntry,
} from "../../../src/shared/changelog";
import { installMockBridge } from "../support/mockBridge";

const NOW = Date.UTC(2025, 2, 1, 12, 0, 0);
const MIN = 60_000;

const entry = (fields: Partial<ChangelogEntry> = {}): ChangelogEntry => ({
  date: "2025-01-01",
  version: null,
  summary: null,
  body: "",
  type: "Desktop",
  types: ["desktop"],
  ...fields,
});

const cachedDoc: ChangelogDocument = { latest_date: "2025-01-01", entries: [entry({ version: "0.6.16", summary: "old" })] };
const freshDoc: ChangelogDocument = {
  latest_date: "2025-02-01",
  entries: [entry({ date: "2025-02-01", version: "v0.6.17", summary: " new " })],
};

type Reply = "ok" | "network" | "503" | "bad-json";

function stubFetch(reply: Reply) {
  const fetchMock = vi.fn(async (_url: string) => {
    switch (reply) {
      case "ok":
        return new Response(JSON.stringify(freshDoc), { status: 200 });
      case "network":
        throw new TypeError("Failed to fetch");
      case "503":
        return new Response("busy", { status: 503 });
      case "bad-json":
        return new Response("<html>", { status: 200 });
    }
  });
  vi.stubGlobal("fetch", fetchMock);
  return fetchMock;
}

function seedCache(ageMinutes: number, type = "desktop") {
  localStorage.setItem(`tw_changelog_cache_v1_${type}`, JSON.stringify({ fetchedAt: NOW - ageMinutes * MIN, data: cachedDoc }));
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(NOW);
  installMockBridge({ siteOrigin: "https://site.test/" });
});

afterEach(() => {
  vi.useRealTimers();
});

describe("fetchChangelog", () => {
  const cases: Array<{
    name: string;
    cacheAge?: number;
    force?: boolean;
    reply: Reply;
    requests: number;
    result: "cached" | "fresh" | { rejects: string | RegExp };
  }> = [
    { name: "a copy fetched 14 minutes ago is served without a request", cacheAge: 14, reply: "ok", requests: 0, result: "cached" },
    { name: "a copy fetched 16 minutes ago is refreshed", cacheAge: 16, reply: "ok", requests: 1, result: "fresh" },
    { name: "a failed refresh falls back to the 16-minute-old copy", cacheAge: 16, reply: "network", requests: 1, result: "cached" },
    { name: "a copy of any age is the fallback", cacheAge: 60 * 24 * 30, reply: "503", requests: 1, result: "cached" },
    { name: "a forced fetch asks even with a fresh copy", cacheAge: 1, force: true, reply: "ok", requests: 1, result: "fresh" },
    { name: "a forced fetch still falls back to the cache", cacheAge: 1, force: true, reply: "503", requests: 1, result: "cached" },
    { name: "unparsable JSON falls back to the cache", cacheAge: 20, reply: "bad-json", requests: 1, result: "cached" },
    { name: "no cache and a bad status rejects with HTTP and the status", reply: "503", requests: 1, result: { rejects: "HTTP 503" } },
    { name: "no cache and a network error rejects with that error", reply: "network", requests: 1, result: { rejects: "Failed to fetch" } },
    { name: "no cache and bad JSON rejects", reply: "bad-json", requests: 1, result: { rejects: /JSON/ } },
    { name: "no cache: the reply is returned", reply: "ok", requests: 1, result: "fresh" },
  ];

  it.each(cases)("$name", async ({ cacheAge, force, reply, requests, result }) => {
    if (cacheAge !== undefined) seedCache(cacheAge);
    const fetchMock = stubFetch(reply);
    const call = fetchChangelog({ force });
    if (typeof result === "object") {
      await expect(call).rejects.toThrow(result.rejects);
    } else {
      await expect(call).resolves.toEqual(result === "cached" ? cachedDoc : freshDoc);
    }
    expect(fetchMock).toHaveBeenCalledTimes(requests);
  });

  it("asks the site the bridge names for the URI-encoded type and caches per type", async () => {
    const fetchMock = stubFetch("ok");
    await fetchChangelog({ type: "all & more" });
    expect(fetchMock).toHaveBeenCalledWith("https://site.test/api/changelog?type=all%20%26%20more", {
      signal: expect.any(AbortSignal),
    });
    expect(JSON.parse(localStorage.getItem("tw_changelog_cache_v1_all & more")!)).toEqual({ fetchedAt: NOW, data: freshDoc });
    expect(localStorage.getItem("tw_changelog_cache_v1_desktop")).toBeNull();

    await fetchChangelog({ type: "all & more" });
    expect(fetchMock).toHaveBeenCalledTimes(1);
    await fetchChangelog();
    expect(fetchMock).toHaveBeenLastCalledWith("https://site.test/api/changelog?type=desktop", {
      signal: expect.any(AbortSignal),
    });
  });

  it("a refreshed copy restarts the 15 minutes", async () => {
    seedCache(16);
    const fetchMock = stubFetch("ok");
    await fetchChangelog();
    vi.setSystemTime(NOW + 14 * MIN);
    await expect(fetchChangelog()).resolves.toEqual(freshDoc);
    expect(fetchMock).toHaveBeenCalledTimes(1);
  });

  it("a damaged cache entry counts as none", async () => {
    localStorage.setItem("tw_changelog_cache_v1_desktop", "{not json");
    stubFetch("503");
    await expect(fetchChangelog()).rejects.toThrow("HTTP 503");
  });

  describe("with storage that throws", () => {
    beforeEach(() => {
      vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
        throw new DOMException("denied", "SecurityError");
      });
      vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
        throw new DOMException("full", "QuotaExceededError");
      });
    });

    it("still fetches and returns the reply", async () => {
      stubFetch("ok");
      await expect(fetchChangelog()).resolves.toEqual(freshDoc);
    });

    it("rejects with the fetch error when the site fails", async () => {
      stubFetch("503");
      await expect(fetchChangelog()).rejects.toThrow("HTTP 503");
    });

    it("reads no last-seen date and ignores marking", () => {
      expect(getLastSeenDate()).toBeNull();
      expect(() => markSeen("2025-01-01")).not.toThrow();
      expect(hasUnseenUpdates("2025-01-01")).toBe(true);
    });
  });
});

describe("a site that sends too much or never finishes", () => {
  const CHUNK = 64 * 1024;

  /** A reply whose body the page pulls chunk by chunk; it counts what was pulled and whether the page let go. */
  function streamedReply(chunks: (pulled: number) => Uint8Array | "stall" | "end", headers: HeadersInit = {}) {
    const seen = { pulled: 0, cancelled: false };
    const body = new ReadableStream<Uint8Array>(
      {
        pull(controller) {
          const next = chunks(seen.pulled);
          if (next === "stall") return new Promise<void>(() => {});
          if (next === "end") return controller.close();
          seen.pulled += next.byteLength;
          controller.enqueue(next);
        },
        cancel() {
          seen.cancelled = true;
        },
      },
      { highWaterMark: 0 },
    );
    return { seen, response: new Response(body, { status: 200, headers }) };
  }

  /** A fetch that answers with `reply` and, as the real one does, rejects once its signal aborts. */
  function stubStreamingFetch(reply: () => Response | "never") {
    const fetchMock = vi.fn((_url: string, init?: RequestInit) => {
      const signal = init?.signal;
      const answer = reply();
      return new Promise<Response>((resolve, reject) => {
        const abort = () => reject(new DOMException("The operation was aborted.", "AbortError"));
        if (signal?.aborted) return abort();
        signal?.addEventListener("abort", abort);
        if (answer !== "never") resolve(answer);
      });
    });
    vi.stubGlobal("fetch", fetchMock);
    return fetchMock;
  }

  const spaces = (n: number) => new TextEncoder().encode(" ".repeat(n));
  // Endless for the page; the stream itself ends at 64 MiB so that a page
  // without a cap fails the test rather than the machine.
  const endless = (pulled: number) => (pulled < 64 * 1024 * 1024 ? spaces(CHUNK) : "end");

  /** Settles pending promise callbacks and runs the timers due within `ms`. */
  const advance = (ms: number) => vi.advanceTimersByTimeAsync(ms);

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["Date", "setTimeout", "clearTimeout"] });
    vi.setSystemTime(NOW);
  });

  it("a body that keeps coming is dropped at the cap: the stale copy is used and the rest is never read", async () => {
    seedCache(60);
    const { seen, response } = streamedReply(endless);
    stubStreamingFetch(() => response);
    await expect(fetchChangelog()).resolves.toEqual(cachedDoc);
    expect(seen.pulled).toBeLessThanOrEqual(CHANGELOG_MAX_BYTES + CHUNK);
    expect(seen.cancelled).toBe(true);
  });

  it.each([
    { name: "a reply of exactly the cap is read", extra: 0, result: "fresh" },
    { name: "one byte more is a failed fetch", extra: 1, result: "cached" },
  ])("$name", async ({ extra, result }) => {
    seedCache(60);
    const json = new TextEncoder().encode(JSON.stringify(freshDoc));
    const padding = CHANGELOG_MAX_BYTES + extra - json.byteLength;
    const total = json.byteLength + padding;
    const { response } = streamedReply((pulled) =>
      pulled === 0 ? json : pulled < total ? spaces(Math.min(CHUNK, total - pulled)) : "end",
    );
    stubStreamingFetch(() => response);
    await expect(fetchChangelog()).resolves.toEqual(result === "fresh" ? freshDoc : cachedDoc);
  });

  it("a declared length over the cap fails before the body is read", async () => {
    const { seen, response } = streamedReply(endless, { "Content-Length": String(CHANGELOG_MAX_BYTES + 1) });
    stubStreamingFetch(() => response);
    await expect(fetchChangelog()).rejects.toThrow("The changelog is larger than 512 KiB");
    expect(seen.pulled).toBe(0);
  });

  it.each([
    { name: "a body that stops coming", stall: "body" },
    { name: "headers that never come", stall: "headers" },
  ])("$name fails at the deadline: the stale copy is used, or an error without one", async ({ stall }) => {
    const reply = () => {
      if (stall === "headers") return "never" as const;
      return streamedReply((pulled) => (pulled === 0 ? spaces(10) : "stall")).response;
    };
    seedCache(60);
    stubStreamingFetch(reply);
    const outcome = vi.fn();
    void fetchChangelog().then(outcome, outcome);
    await advance(CHANGELOG_DEADLINE_MS - 1);
    expect(outcome).not.toHaveBeenCalled();
    await advance(1);
    expect(outcome).toHaveBeenCalledWith(cachedDoc);

    localStorage.clear();
    const failure = fetchChangelog();
    const rejected = expect(failure).rejects.toThrow("The changelog did not arrive within 15 seconds");
    await advance(CHANGELOG_DEADLINE_MS);
    await rejected;
  });
});

describe("what is read of a changelog, and kept", () => {
  const KEY = "tw_changelog_cache_v1_desktop";
  /** A member `depth` arrays deep, as JSON text. */
  const deep = (depth: number) => "[".repeat(depth) + "]".repeat(depth);
  const storedCopy = () => JSON.parse(localStorage.getItem(KEY)!) as { fetchedAt: number; data: ChangelogDocument };

  function stubReply(text: string) {
    const fetchMock = vi.fn(async () => new Response(text, { status: 200 }));
    vi.stubGlobal("fetch", fetchMock);
    return fetchMock;
  }

  it("reads wrong or missing fields as empty, and entries that are not objects not at all", () => {
    expect(
      readChangelogDocument({
        latest_date: 7,
        entries: [
          { version: null, summary: 5, types: "desktop", body: ["x"] },
          "text",
          null,
          { date: "2025-01-02", version: "", summary: "", body: "b", type: "Desktop", types: ["desktop", 3] },
        ],
      }),
    ).toEqual({
      latest_date: null,
      entries: [
        { date: "", version: null, summary: null, body: "", type: "", types: [] },
        { date: "2025-01-02", version: null, summary: null, body: "b", type: "Desktop", types: ["desktop"] },
      ],
    });
  });

  it.each([null, "changelog", [], {}, { entries: "none" }, { entries: { 0: {} } }])(
    "%j is no changelog",
    (document) => {
      expect(readChangelogDocument(document)).toBeNull();
    },
  );

  it("cuts long fields, ending them in an ellipsis and never inside a surrogate pair", () => {
    const emoji = "\u{1F600}";
    const read = readChangelogDocument({
      latest_date: "2025-01-01",
      entries: [
        {
          summary: "s".repeat(CHANGELOG_SUMMARY_MAX_CHARS - 2) + emoji + "tail",
          body: "- " + "b".repeat(3 * CHANGELOG_BODY_MAX_CHARS),
          version: "9".repeat(1000),
          types: Array.from({ length: 1000 }, () => "desktop"),
        },
      ],
    })!;
    const [first] = read.entries;
    expect(first.summary).toBe("s".repeat(CHANGELOG_SUMMARY_MAX_CHARS - 2) + "…");
    expect(first.body).toHaveLength(CHANGELOG_BODY_MAX_CHARS);
    expect(first.body.endsWith("b…")).toBe(true);
    expect(first.version!.length).toBeLessThanOrEqual(100);
    expect(first.types.length).toBeLessThanOrEqual(20);
  });

  it.each([
    { name: "174,000 empty entries", entries: () => Array.from({ length: 174_000 }, () => ({})) },
    {
      name: "22,000 desktop entries",
      entries: () =>
        Array.from({ length: 22_000 }, (_, i) => (i < 200 ? { version: `0.${200 - i}`, types: ["desktop"] } : { types: ["desktop"] })),
    },
  ])("keeps the first entries of $name, newest first as delivered", async ({ entries }) => {
    const all = entries();
    stubReply(JSON.stringify({ latest_date: "2025-02-01", entries: all }));
    const doc = await fetchChangelog();
    expect(doc.entries).toHaveLength(CHANGELOG_MAX_ENTRIES);
    expect(doc.entries.map((e) => e.version)).toEqual(
      all.slice(0, CHANGELOG_MAX_ENTRIES).map((e) => (e as { version?: string }).version ?? null),
    );
    expect(storedCopy().data.entries.length).toBeLessThanOrEqual(CHANGELOG_MAX_ENTRIES);
  });

  it("a deep member nothing reads neither fails the fetch nor reaches the copy", async () => {
    // Writing this member out again overflows the stack.
    const text =
      `{"latest_date": "2025-02-01", "extra": ${deep(100_000)}, "entries": [` +
      `{"date": "2025-02-01", "version": "0.7.0", "summary": "Deep", "body": "- ok", "type": "Desktop",` +
      ` "types": ["desktop", ${deep(1000)}], "more": ${deep(1000)}}]}`;
    stubReply(text);
    const read: ChangelogDocument = {
      latest_date: "2025-02-01",
      entries: [entry({ date: "2025-02-01", version: "0.7.0", summary: "Deep", body: "- ok" })],
    };
    await expect(fetchChangelog()).resolves.toEqual(read);
    expect(storedCopy()).toEqual({ fetchedAt: NOW, data: read });

    // The copy is what a site that cannot be reached leaves.
    stubFetch("network");
    await expect(fetchChangelog({ force: true })).resolves.toEqual(read);
  });

  it("a copy an older version kept whole is read as entries", async () => {
    localStorage.setItem(
      KEY,
      `{"fetchedAt": ${NOW}, "data": {"latest_date": "2025-01-01", "x": ${deep(100_000)}, "entries": ` +
        `[{"version": "0.6.16", "summary": "old", "date": "2025-01-01", "type": "Desktop", "types": ["desktop"], "y": 1}]}}`,
    );
    const fetchMock = stubFetch("ok");
    await expect(fetchChangelog()).resolves.toEqual(cachedDoc);
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it("keeps a copy of the newest entries that fit in the size cap", async () => {
    // 100 entries of about 2,000 characters: 200,000 characters read.
    const entries = Array.from({ length: 100 }, (_, i) =>
      entry({ version: `0.${100 - i}.0`, summary: `Release ${100 - i}`, body: `- ${"é".repeat(2000)}` }),
    );
    stubReply(JSON.stringify({ latest_date: "2025-02-01", entries }));
    const doc = await fetchChangelog();
    expect(doc.entries).toEqual(entries);

    const text = localStorage.getItem(KEY)!;
    expect(text.length).toBeLessThanOrEqual(CHANGELOG_COPY_MAX_CHARS);
    const copy = storedCopy();
    expect(copy.data.latest_date).toBe("2025-02-01");
    expect(copy.data.entries.length).toBeGreaterThan(10);
    expect(copy.data.entries).toEqual(entries.slice(0, copy.data.entries.length));
    // One more entry would not have fitted.
    expect(text.length + JSON.stringify(entries[copy.data.entries.length]).length + 1).toBeGreaterThan(
      CHANGELOG_COPY_MAX_CHARS,
    );
  });

  it("keeps no copy, and drops the older one, when the newest entry alone is too large or storage is full", async () => {
    seedCache(60);
    // Control characters are written out as six characters each.
    stubReply(JSON.stringify({ latest_date: "2025-02-01", entries: [{ summary: "Big", body: "\u0001".repeat(9000) }] }));
    await expect(fetchChangelog()).resolves.toMatchObject({ entries: [{ summary: "Big" }] });
    expect(localStorage.getItem(KEY)).toBeNull();

    seedCache(60);
    const setItem = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    stubFetch("ok");
    await expect(fetchChangelog()).resolves.toEqual(freshDoc);
    setItem.mockRestore();
    expect(localStorage.getItem(KEY)).toBeNull();
  });
});

describe("last-seen date", () => {
  it.each([
    { stored: null, mark: "2025-01-10", after: "2025-01-10" },
    { stored: "2025-02-01", mark: "2025-01-10", after: "2025-02-01" },
    { stored: "2025-02-01", mark: "2025-02-01", after: "2025-02-01" },
    { stored: "2025-01-10", mark: "2025-02-01", after: "2025-02-01" },
  ])("markSeen($mark) over $stored keeps $after", ({ stored, mark, after }) => {
    if (stored) localStorage.setItem("tw_last_seen_changelog_date", stored);
    markSeen(mark);
    expect(getLastSeenDate()).toBe(after);
  });

  it.each([
    { stored: null, latest: "2025-01-01", unseen: true },
    { stored: null, latest: "", unseen: false },
    { stored: null, latest: undefined, unseen: false },
    { stored: "2025-01-01", latest: "2025-01-01", unseen: false },
    { stored: "2025-01-01", latest: "2025-01-02", unseen: true },
    { stored: "2025-01-02", latest: "2025-01-01", unseen: false },
  ])("hasUnseenUpdates($latest) with $stored stored is $unseen", ({ stored, latest, unseen }) => {
    if (stored) localStorage.setItem("tw_last_seen_changelog_date", stored);
    expect(hasUnseenUpdates(latest)).toBe(unseen);
  });
});

describe("compareSemver", () => {
  it.each([
    { a: "v2.0", b: "1.99.99", sign: 1 },
    { a: "1.0.0", b: "1", sign: 0 },
    { a: "v1.2", b: "1.2.0", sign: 0 },
    { a: "1.10.0", b: "1.9.9", sign: 1 },
    { a: "1.9.9", b: "1.10.0", sign: -1 },
    { a: "0.6.16", b: "0.6.17", sign: -1 },
    { a: "1.2.3-beta", b: "1.2.3", sign: 0 },
    { a: "1.x.3", b: "1.0.3", sign: 0 },
    { a: "vv1", b: "0", sign: 0 },
  ])("$a against $b", ({ a, b, sign }) => {
    expect(Math.sign(compareSemver(a, b))).toBe(sign);
    expect(Math.sign(compareSemver(b, a))).toBe(-sign || 0);
  });
});

describe("getChangelogSummary", () => {
  it.each([
    { version: "0.6.17", summary: "new" },
    { version: "v0.6.17", summary: "new" },
    { version: "0.6.18", summary: null },
  ])("summary of $version", async ({ version, summary }) => {
    stubFetch("ok");
    await expect(getChangelogSummary(version)).resolves.toBe(summary);
  });

  it("is null for an empty summary, a null version entry or a failure", async () => {
    vi.stubGlobal(
      "fetch",
      vi.fn(async () =>
        Response.json({ latest_date: "x", entries: [{ version: null, summary: "n" }, { version: "1.0.0", summary: "  " }] }),
      ),
    );
    await expect(getChangelogSummary("1.0.0")).resolves.toBeNull();
    stubFetch("network");
    localStorage.clear();
    await expect(getChangelogSummary("1.0.0")).resolves.toBeNull();
  });
});

it("the lazily loaded client is frozen and holds the five functions", () => {
  expect(Object.isFrozen(changelogClient)).toBe(true);
  expect(changelogClient).toEqual({ compareSemver, fetchChangelog, getLastSeenDate, hasUnseenUpdates, markSeen });
});

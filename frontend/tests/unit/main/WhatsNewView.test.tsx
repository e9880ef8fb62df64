import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { RELEASES_PAGE, WhatsNewView } from "../../../src/main/views/WhatsNewView";
import { CHANGELOG_DEEPEST_LIST_LEVEL, renderChangelogBody } from "../../../src/main/whatsnew/changelogMarkdown";
import { releaseAge } from "../../../src/main/whatsnew/changelogEntries";
import { CHANGELOG_MAX_ENTRIES } from "../../../src/shared/changelog";
import { deferred, installMockBridge, settle } from "../support/mockBridge";

// The real parser, counted: a body is parsed when its changelog arrives, not at each render.
vi.mock("../../../src/main/whatsnew/changelogMarkdown", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../../../src/main/whatsnew/changelogMarkdown")>();
  return { ...actual, renderChangelogBody: vi.fn(actual.renderChangelogBody) };
});

// The real release ages, counted: each card says its age once per render.
vi.mock("../../../src/main/whatsnew/changelogEntries", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../../../src/main/whatsnew/changelogEntries")>();
  return { ...actual, releaseAge: vi.fn(actual.releaseAge) };
});

const NOW = Date.UTC(2025, 2, 20, 12, 0);

const entry = (version: string | null, fields: Record<string, unknown> = {}) => ({
  date: "2025-03-18",
  version,
  summary: `Release ${version ?? "note"}`,
  body: "- item",
  type: "Desktop",
  types: ["desktop"],
  ...fields,
});

const DESKTOP = {
  latest_date: "2025-03-18",
  entries: [
    entry("v0.6.18", { summary: "Faster start", body: "- **New:** quicker load\n- fix for the pill" }),
    entry("0.6.17", { date: "2025-03-01" }),
    entry("0.6.16", { date: "2025-02-01" }),
    entry(null, { summary: "Unversioned note", date: "2025-01-15", type: "Web", types: ["web", "desktop"] }),
  ],
};

const EVERYTHING = {
  latest_date: "2025-03-19",
  entries: [entry(null, { summary: "Web dashboard", date: "2025-03-19", type: "Web", types: ["web"] }), ...DESKTOP.entries],
};

type Answer = unknown | Error | { status: number };

function stubSite(answers: Record<string, Answer | (() => Promise<Response>)>) {
  const fetchMock = vi.fn(async (url: string) => {
    const type = new URL(url).searchParams.get("type")!;
    const answer = answers[type];
    if (typeof answer === "function") return (answer as () => Promise<Response>)();
    if (answer instanceof Error) throw answer;
    if (answer && typeof answer === "object" && "status" in answer)
      return new Response("busy", { status: (answer as { status: number }).status });
    return new Response(JSON.stringify(answer), { status: 200 });
  });
  vi.stubGlobal("fetch", fetchMock);
  return fetchMock;
}

async function mount(props: Partial<Parameters<typeof WhatsNewView>[0]> = {}) {
  const onLatestDateResolved = vi.fn();
  const view = render(<WhatsNewView sinceVersion={null} onLatestDateResolved={onLatestDateResolved} {...props} />);
  await act(() => settle(20));
  return { ...view, onLatestDateResolved };
}

const shownVersions = () =>
  [...document.querySelectorAll("[data-entry-version]")].map((e) => e.getAttribute("data-entry-version"));

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(NOW);
  installMockBridge({ siteOrigin: "https://site.test" });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("WhatsNewView", () => {
  it("loads the desktop changelog, marks it seen and tells the frame", async () => {
    const fetchMock = stubSite({ desktop: DESKTOP });
    const { onLatestDateResolved } = await mount();
    expect(fetchMock).toHaveBeenCalledWith("https://site.test/api/changelog?type=desktop", expect.anything());
    expect(localStorage.getItem("tw_last_seen_changelog_date")).toBe("2025-03-18");
    expect(onLatestDateResolved).toHaveBeenCalledWith("2025-03-18");
    expect(screen.getByText("Last update 2 days ago").getAttribute("title")).toBe("March 18, 2025");
    expect(shownVersions()).toEqual(["v0.6.18", "0.6.17", "0.6.16", ""]);
    const releases = screen.getByRole("list", { name: "Releases" });
    const first = releases.children[0] as HTMLElement;
    expect(within(first).getByText("v0.6.18")).toBeTruthy();
    expect(within(first).getByText("Latest")).toBeTruthy();
    expect(within(first).getByRole("heading", { level: 2 }).textContent).toBe("Faster start");
    expect(first.querySelector("strong")?.textContent).toBe("New:");
    expect(first.querySelector('[data-dot="latest"]')).not.toBeNull();
    expect(within(releases.children[1] as HTMLElement).queryByText("Latest")).toBeNull();
    expect(screen.getByRole("link", { name: "Discuss releases in Tindlewick Community" })).toBeTruthy();
  });

  it("switches to everything with its own request", async () => {
    const fetchMock = stubSite({ desktop: DESKTOP, all: EVERYTHING });
    await mount();
    fireEvent.click(screen.getByRole("button", { name: "Everything" }));
    await act(() => settle(20));
    expect(fetchMock).toHaveBeenLastCalledWith("https://site.test/api/changelog?type=all", expect.anything());
    expect(screen.getByRole("button", { name: "Everything" }).getAttribute("aria-pressed")).toBe("true");
    expect(shownVersions()).toEqual(["", "v0.6.18", "0.6.17", "0.6.16", ""]);
  });

  it("shows only the releases after the given version until asked for all", async () => {
    stubSite({ desktop: DESKTOP });
    const { container } = await mount({ sinceVersion: "0.6.16" });
    expect(container.textContent).toContain("Showing changes since v0.6.16");
    expect(shownVersions()).toEqual(["v0.6.18", "0.6.17"]);
    fireEvent.click(screen.getByRole("button", { name: "Show all releases" }));
    expect(shownVersions()).toEqual(["v0.6.18", "0.6.17", "0.6.16", ""]);
    expect(container.textContent).not.toContain("Showing changes since");
  });

  it("searches summary, body, version and type, without a latest mark", async () => {
    stubSite({ desktop: DESKTOP });
    const { container } = await mount();
    fireEvent.change(screen.getByRole("textbox", { name: "Search releases" }), { target: { value: "FIX" } });
    expect(shownVersions()).toEqual(["v0.6.18"]);
    expect(screen.queryByText("Latest")).toBeNull();
    expect(container.querySelector('[data-dot="latest"]')).toBeNull();
    expect(screen.getByRole("heading", { level: 3 }).textContent).toBe("Faster start");

    fireEvent.change(screen.getByRole("textbox", { name: "Search releases" }), { target: { value: "zzz" } });
    expect(shownVersions()).toEqual([]);
    expect(screen.getByText("No matches")).toBeTruthy();
    expect(screen.getByText('No entries match "zzz". Try a different search.')).toBeTruthy();
    expect(screen.queryByRole("link", { name: /Discuss releases/ })).toBeNull();
    const clears = screen.getAllByRole("button", { name: "Clear search" });
    expect(clears).toHaveLength(2);
    fireEvent.click(clears[1]);
    expect(shownVersions()).toHaveLength(4);
    expect(screen.queryByRole("button", { name: "Clear search" })).toBeNull();
  });

  it("parses each body once per loaded changelog, not again as a search re-renders", async () => {
    stubSite({ desktop: DESKTOP, all: EVERYTHING });
    const parse = vi.mocked(renderChangelogBody);
    parse.mockClear();
    await mount();
    expect(parse).toHaveBeenCalledTimes(DESKTOP.entries.length);
    const search = screen.getByRole("textbox", { name: "Search releases" });
    for (const value of ["f", "fi", "fix", "", "pill", ""]) fireEvent.change(search, { target: { value } });
    expect(shownVersions()).toHaveLength(4);
    expect(parse).toHaveBeenCalledTimes(DESKTOP.entries.length);

    fireEvent.click(screen.getByRole("button", { name: "Everything" }));
    await act(() => settle(20));
    expect(parse).toHaveBeenCalledTimes(DESKTOP.entries.length + EVERYTHING.entries.length);
    expect(screen.getAllByText("quicker load")).toHaveLength(1);
  });

  describe("a large or hostile changelog", () => {
    const many = (count: number, fields: (n: number) => Record<string, unknown> = () => ({})) => ({
      latest_date: "2025-03-18",
      entries: Array.from({ length: count }, (_, n) => entry(`0.${count - n}.0`, fields(n))),
    });
    const showMore = () => screen.queryByRole("button", { name: "Show more" });

    it("shows a page of releases at a time, and parses only the bodies shown", async () => {
      stubSite({ desktop: many(25, (n) => ({ summary: `Release ${n}`, body: n % 2 ? "- fix" : "- new" })) });
      const parse = vi.mocked(renderChangelogBody);
      parse.mockClear();
      await mount();
      expect(shownVersions()).toEqual(Array.from({ length: RELEASES_PAGE }, (_, n) => `0.${25 - n}.0`));
      expect(parse).toHaveBeenCalledTimes(RELEASES_PAGE);
      fireEvent.click(showMore()!);
      expect(shownVersions()).toHaveLength(2 * RELEASES_PAGE);
      fireEvent.click(showMore()!);
      expect(shownVersions()).toHaveLength(25);
      expect(showMore()).toBeNull();
      expect(parse).toHaveBeenCalledTimes(25);

      // A search looks in every entry and starts again at its first page.
      fireEvent.change(screen.getByRole("textbox", { name: "Search releases" }), { target: { value: "fix" } });
      expect(shownVersions()).toEqual(Array.from({ length: RELEASES_PAGE }, (_, n) => `0.${24 - 2 * n}.0`));
      fireEvent.click(showMore()!);
      expect(shownVersions()).toHaveLength(12);
      expect(showMore()).toBeNull();
      expect(parse).toHaveBeenCalledTimes(25);
    });

    it("renders again only the cards a keystroke changes", async () => {
      stubSite({ desktop: many(8, (n) => ({ summary: `Release ${n}`, date: `2025-03-${10 + n}` })) });
      await mount();
      const ages = vi.mocked(releaseAge);
      const search = screen.getByRole("textbox", { name: "Search releases" });
      // The latest mark goes from the first card: it alone is rendered again (the header says its age too).
      ages.mockClear();
      fireEvent.change(search, { target: { value: "r" } });
      expect(ages.mock.calls.map(([date]) => date)).toEqual(["2025-03-18", "2025-03-10"]);
      for (const value of ["re", "rel", "rele", "rel"]) {
        ages.mockClear();
        fireEvent.change(search, { target: { value } });
        expect(ages.mock.calls.map(([date]) => date)).toEqual(["2025-03-18"]);
      }
      expect(shownVersions()).toHaveLength(8);
    });

    it("reads 22,000 entries as the first 100, newest first, shown a page at a time", async () => {
      const entries = Array.from({ length: 22_000 }, (_, n) => (n < 3 ? entry(`0.0.${3 - n}`) : { types: ["desktop"] }));
      stubSite({ desktop: { latest_date: "2025-03-18", entries } });
      await mount();
      expect(shownVersions()).toEqual(["0.0.3", "0.0.2", "0.0.1", ...Array(RELEASES_PAGE - 3).fill("")]);
      for (let page = 1; page < CHANGELOG_MAX_ENTRIES / RELEASES_PAGE; page++) fireEvent.click(showMore()!);
      expect(shownVersions()).toHaveLength(CHANGELOG_MAX_ENTRIES);
      expect(showMore()).toBeNull();
    });

    it("nests an item indented by 9,000 spaces no deeper than the deepest level", async () => {
      stubSite({ desktop: { latest_date: "2025-03-18", entries: [entry("1.0.0", { body: `- a\n${" ".repeat(9000)}- deep` })] } });
      const { container } = await mount();
      expect(screen.getByText("deep")).toBeTruthy();
      const lists = container.querySelectorAll("[data-entry-version] ul");
      const depth = (ul: Element): number => {
        let d = 0;
        for (let e: Element | null = ul; e; e = e.parentElement?.closest("ul") ?? null) d++;
        return d;
      };
      expect(Math.max(...[...lists].map(depth))).toBe(CHANGELOG_DEEPEST_LIST_LEVEL + 1);
    });

    it("shows a changelog with a member 100,000 deep, and keeps a copy of its entries", async () => {
      const deep = "[".repeat(100_000) + "]".repeat(100_000);
      const release = JSON.stringify(entry("1.0.0", { summary: "Kept apart from the deep member" }));
      stubSite({
        desktop: () =>
          Promise.resolve(new Response(`{"latest_date": "2025-03-18", "deep": ${deep}, "entries": [${release}]}`)),
      });
      await mount();
      expect(screen.queryByRole("alert")).toBeNull();
      expect(screen.getByRole("heading", { level: 2 }).textContent).toBe("Kept apart from the deep member");
      expect(localStorage.getItem("tw_changelog_cache_v1_desktop")).toContain("Kept apart from the deep member");
    });
  });

  it("says when there is nothing new", async () => {
    stubSite({ desktop: { latest_date: null, entries: [] } });
    const { onLatestDateResolved } = await mount();
    expect(screen.getByText("Nothing new to show")).toBeTruthy();
    expect(screen.getByText("Check back after the next release.")).toBeTruthy();
    expect(onLatestDateResolved).not.toHaveBeenCalled();
    expect(localStorage.getItem("tw_last_seen_changelog_date")).toBeNull();
  });

  it.each([
    { answer: new TypeError("Failed to fetch"), text: "Failed to fetch" },
    { answer: { status: 503 }, text: "HTTP 503" },
    { answer: { entries: "none" }, text: "Couldn't load changelog" },
  ])("shows a failed first load ($text)", async ({ answer, text }) => {
    stubSite({ desktop: answer });
    const { onLatestDateResolved } = await mount();
    const alert = screen.getByRole("alert");
    expect(alert.textContent).toBe(`Couldn't load the changelog${text}. Check your connection and try reopening this panel.`);
    expect(onLatestDateResolved).not.toHaveBeenCalled();
  });

  it("keeps the entries shown when a reload fails, without the panel or the community link", async () => {
    stubSite({ desktop: DESKTOP, all: new TypeError("Failed to fetch") });
    await mount();
    fireEvent.click(screen.getByRole("button", { name: "Everything" }));
    await act(() => settle(20));
    expect(shownVersions()).toHaveLength(4);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.queryByRole("link", { name: /Discuss releases/ })).toBeNull();
  });

  it("shows placeholders while the first load runs", async () => {
    const answer = deferred<Response>();
    stubSite({ desktop: () => answer.promise });
    const { container } = await mount();
    expect(container.querySelectorAll('[data-placeholder="loading"] > li')).toHaveLength(3);
    await act(async () => {
      answer.resolve(new Response(JSON.stringify(DESKTOP)));
      await settle(20);
    });
    expect(container.querySelector('[data-placeholder="loading"]')).toBeNull();
  });

  it("drops an answer that arrives after a newer request", async () => {
    const slowDesktop = deferred<Response>();
    stubSite({ desktop: () => slowDesktop.promise, all: EVERYTHING });
    const { onLatestDateResolved } = await mount();
    fireEvent.click(screen.getByRole("button", { name: "Everything" }));
    await act(() => settle(20));
    await act(async () => {
      slowDesktop.resolve(new Response(JSON.stringify(DESKTOP)));
      await settle(20);
    });
    expect(onLatestDateResolved.mock.calls).toEqual([["2025-03-19"]]);
    expect(screen.getByRole("button", { name: "Everything" }).getAttribute("aria-pressed")).toBe("true");
    expect(shownVersions()).toHaveLength(5);
  });

  it("drops an answer that arrives after unmount", async () => {
    const answer = deferred<Response>();
    stubSite({ desktop: () => answer.promise });
    const { unmount, onLatestDateResolved } = await mount();
    unmount();
    await act(async () => {
      answer.resolve(new Response(JSON.stringify(DESKTOP)));
      await settle(20);
    });
    expect(onLatestDateResolved).not.toHaveBeenCalled();
  });
});

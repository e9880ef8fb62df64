import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { ChangelogBody } from "../../../src/main/whatsnew/ChangelogBody";
import {
  CHANGELOG_DEEPEST_LIST_LEVEL,
  CHANGELOG_MAX_ELEMENTS,
  inlineText,
  isWebAddress,
  markInline,
  renderChangelogBody,
  renderChangelogInline,
  type ParseMeter,
  type ChangelogBlock,
  type ChangelogInline,
  type ChangelogList,
  type ChangelogListItem,
} from "../../../src/main/whatsnew/changelogMarkdown";

afterEach(() => cleanup());

const t = (text: string): ChangelogInline => ({ kind: "text", text });
const code = (...children: ChangelogInline[]): ChangelogInline => ({ kind: "code", children });
const b = (...children: ChangelogInline[]): ChangelogInline => ({ kind: "bold", children });
const i = (...children: ChangelogInline[]): ChangelogInline => ({ kind: "italic", children });
const a = (href: string, ...children: ChangelogInline[]): ChangelogInline => ({ kind: "link", href, children });

const p = (text: string): ChangelogBlock => ({ kind: "paragraph", content: [t(text)] });
const list = (...items: ChangelogListItem[]): ChangelogBlock & { kind: "list" } => ({ kind: "list", items });
const item = (text: string, ...lists: ReturnType<typeof list>[]): ChangelogListItem => ({ content: [t(text)], lists });
const holder = (...lists: ReturnType<typeof list>[]): ChangelogListItem => ({ content: null, lists });

describe("renderChangelogInline", () => {
  it.each<{ line: string; tokens: ChangelogInline[] }>([
    { line: "plain words", tokens: [t("plain words")] },
    { line: "a < b & \"c\" > d", tokens: [t('a < b & "c" > d')] },
    { line: "run `a <b> c` now", tokens: [t("run "), code(t("a <b> c")), t(" now")] },
    { line: "**bold** and *italic*", tokens: [b(t("bold")), t(" and "), i(t("italic"))] },
    { line: "***word***", tokens: [i(b(t("word")))] },
    { line: "a*b*c", tokens: [t("a"), i(t("b")), t("c")] },
    { line: "**a*b**", tokens: [t("**a*b**")] },
    { line: "one * two", tokens: [t("one * two")] },
    { line: "`**x**`", tokens: [code(b(t("x")))] },
    { line: "`unclosed", tokens: [t("`unclosed")] },
    { line: "[docs](https://site.test/a?b=1&c=2)", tokens: [a("https://site.test/a?b=1&c=2", t("docs"))] },
    { line: "see [it](http://site.test/x) here", tokens: [t("see "), a("http://site.test/x", t("it")), t(" here")] },
    { line: "[**bold** label](https://site.test)", tokens: [a("https://site.test", b(t("bold")), t(" label"))] },
    { line: "[a](https://site.test/*y*)", tokens: [a("https://site.test/*y*", t("a"))] },
    { line: "[ftp](ftp://site.test/file)", tokens: [t("ftp")] },
    { line: "[mail](mailto:a@site.test)", tokens: [t("mail")] },
    { line: "[rel](/relative/path)", tokens: [t("rel")] },
    { line: "[x](https://)", tokens: [t("x")] },
    { line: "[no target]", tokens: [t("[no target]")] },
    {
      line: "**a [b** c](https://site.test)",
      tokens: [b(t("a "), a("https://site.test", t("b"))), a("https://site.test", t(" c"))],
    },
  ])("$line", ({ line, tokens }) => {
    expect(renderChangelogInline(line)).toEqual(tokens);
  });

  it.each<{ name: string; line: string; tokens: ChangelogInline[] }>([
    { name: "markup stays text", line: "<img src=x onerror=alert(1)>", tokens: [t("<img src=x onerror=alert(1)>")] },
    { name: "a script element stays text", line: "<script>alert(1)</script>", tokens: [t("<script>alert(1)</script>")] },
    { name: "a javascript: target keeps only its label", line: "[x](javascript:alert(1))", tokens: [t("x)")] },
    { name: "a JavaScript: target in capitals too", line: "[x](JavaScript:alert`1`)", tokens: [t("x")] },
    { name: "a data: target", line: "[x](data:text/html,<b>hi</b>)", tokens: [t("x")] },
    {
      name: "a double quote in the target stays inside the address",
      line: '[q](https://site.test/" onclick="alert(1))',
      tokens: [a('https://site.test/" onclick="alert(1', t("q")), t(")")],
    },
    {
      name: "a single quote in the target stays inside the address",
      line: "[q](https://site.test/' onmouseover='alert(1))",
      tokens: [a("https://site.test/' onmouseover='alert(1", t("q")), t(")")],
    },
    {
      name: "our own marker characters in the input are not markup",
      line: "\uE002x\uE003 \uE006 0\uE007y\uE008",
      tokens: [t("\uFFFDx\uFFFD \uFFFD 0\uFFFDy\uFFFD")],
    },
  ])("$name", ({ line, tokens }) => {
    expect(renderChangelogInline(line)).toEqual(tokens);
  });
});

describe("renderChangelogBody", () => {
  it.each<{ name: string; body: string; blocks: ChangelogBlock[] }>([
    { name: "a paragraph is the trimmed line", body: "  Fixed things.  ", blocks: [p("Fixed things.")] },
    { name: "blank lines make nothing", body: "\n   \n", blocks: [] },
    { name: "a line without space after the hyphen is a paragraph", body: "-not an item", blocks: [p("-not an item")] },
    {
      name: "an item indented by two spaces nests in the item before",
      body: "- a\n  - b\n- c",
      blocks: [list(item("a", list(item("b"))), item("c"))],
    },
    { name: "a blank line between items gives two lists", body: "- a\n\n- b", blocks: [list(item("a")), list(item("b"))] },
    {
      name: "a paragraph closes every open list",
      body: "- a\n  - b\nText\n- c",
      blocks: [list(item("a", list(item("b")))), p("Text"), list(item("c"))],
    },
    {
      name: "a jump of two levels opens two lists",
      body: "- a\n    - b\n- c",
      blocks: [list(item("a", list(holder(list(item("b"))))), item("c"))],
    },
    {
      name: "an indented first item opens its levels from the top",
      body: "    - deep",
      blocks: [list(holder(list(holder(list(item("deep"))))))],
    },
    {
      name: "three spaces are level one",
      body: "- a\n   - b\n - c",
      blocks: [list(item("a", list(item("b"))), item("c"))],
    },
    {
      name: "leaving two levels at once",
      body: "- a\n  - b\n    - c\n- d",
      blocks: [list(item("a", list(item("b", list(item("c"))))), item("d"))],
    },
    { name: "carriage returns of CRLF bodies are dropped", body: "- a\r\n- b\r\nEnd\r\n", blocks: [list(item("a"), item("b")), p("End")] },
  ])("$name", ({ body, blocks }) => {
    expect(renderChangelogBody(body)).toEqual(blocks);
  });

  it("applies the inline rules to items and paragraphs", () => {
    expect(renderChangelogBody("- **New:** `x`\nSee [notes](https://site.test)")).toEqual([
      list({ content: [b(t("New:")), t(" "), code(t("x"))], lists: [] }),
      { kind: "paragraph", content: [t("See "), a("https://site.test", t("notes"))] },
    ]);
  });
});

// The rules as the regular-expression replacements they are defined by,
// applied one after the other: the reading the single-pass parser must give.
// Only for short lines, where the patterns' backtracking costs nothing.
function markedByPatterns(line: string): { marked: string; hrefs: string[] } {
  let marked = line.replace(/[\uE000-\uE008]/g, "\uFFFD");
  marked = marked.replace(/`([^`]+)`/g, "\uE000$1\uE001");
  marked = marked.replace(/\*\*([^*]+)\*\*/g, "\uE002$1\uE003");
  marked = marked.replace(/(?<!\*)\*([^*]+)\*(?!\*)/g, "\uE004$1\uE005");
  const source: Record<string, string> = {
    "\uE000": "`",
    "\uE001": "`",
    "\uE002": "**",
    "\uE003": "**",
    "\uE004": "*",
    "\uE005": "*",
  };
  const hrefs: string[] = [];
  marked = marked.replace(/\[([^\]]+)\]\(([^)]+)\)/g, (_whole, label: string, target: string) => {
    const href = target.replace(/[\uE000-\uE008]/g, (m) => source[m] ?? "");
    if (!isWebAddress(href)) return label;
    hrefs.push(href);
    return `\uE006${hrefs.length - 1}\uE007${label}\uE008`;
  });
  return { marked, hrefs };
}

/** A one-line body's blocks (a final carriage return dropped) as /^(\s*)-\s+(.+)$/ reads list items. */
function oneLineByPattern(body: string): ChangelogBlock[] {
  const line = body.endsWith("\r") ? body.slice(0, -1) : body;
  const match = /^(\s*)-\s+(.+)$/.exec(line);
  if (!match) return line.trim() === "" ? [] : [{ kind: "paragraph", content: renderChangelogInline(line.trim()) }];
  let nested = list({ content: renderChangelogInline(match[2]), lists: [] });
  const deepest = Math.min(Math.floor(match[1].length / 2), CHANGELOG_DEEPEST_LIST_LEVEL);
  for (let level = deepest; level > 0; level--) nested = list(holder(nested));
  return [nested];
}

/** Repeatable pseudo-random lines built from the pieces the rules react to. */
function randomLines(seed: number, count: number, pieces: readonly string[], maxPieces: number): string[] {
  let state = seed;
  const next = (n: number) => {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    return (state >>> 8) % n;
  };
  return Array.from({ length: count }, () =>
    Array.from({ length: next(maxPieces + 1) }, () => pieces[next(pieces.length)]).join(""),
  );
}

describe("the single-pass reading", () => {
  const INLINE_PIECES = ["`", "*", "**", "[", "]", "(", ")", "](", "a", "b c", " ", "https://s.test/", "x:"];
  INLINE_PIECES.push("\uE003", "\r", "\u2028");

  it("marks every line as the rules' regular expressions do", () => {
    for (const line of randomLines(7, 4000, INLINE_PIECES, 14))
      expect(markInline(line), JSON.stringify(line)).toEqual(markedByPatterns(line));
  });

  it("reads list items as their regular expression does", () => {
    const pieces = [" ", "  ", "\t", "\u00a0", "-", "- ", "\r", "\u2028", "a", "*"];
    for (const line of randomLines(11, 4000, pieces, 8))
      expect(renderChangelogBody(line), JSON.stringify(line)).toEqual(oneLineByPattern(line));
  });

  const N = 40_000;
  it.each<{ name: string; body: string; blocks?: ChangelogBlock[] }>([
    { name: "a line of 40,000 [", body: "[".repeat(N), blocks: [p("[".repeat(N))] },
    { name: "labels whose target never closes", body: "[a](".repeat(N / 4) },
    { name: "empty labels before a closer", body: "[".repeat(N) + "](https://s.test)" },
    { name: "targets without a closing parenthesis", body: "[a](" + "(".repeat(N) },
    { name: "backquotes", body: "`".repeat(N) },
    { name: "stars and pairs of stars", body: "**a*".repeat(N / 4) },
    { name: "a long gap before an item text that holds a line separator", body: "- " + " ".repeat(N) + "x\u2028" },
    { name: "40,000 lines of openers", body: "[\n".repeat(N / 2) },
    { name: "a random mixture", body: randomLines(3, 1, INLINE_PIECES, N / 4)[0].slice(0, N) },
  ])("$name: the parser's work stays proportional to the length", ({ body, blocks }) => {
    const meter: ParseMeter = { steps: 0 };
    const parsed = renderChangelogBody(body, meter);
    if (blocks) expect(parsed).toEqual(blocks);
    // Each character is read by a fixed number of passes; a backtracking
    // pattern would take on the order of N * N / 2 steps here.
    expect(meter.steps).toBeGreaterThanOrEqual(body.length);
    expect(meter.steps).toBeLessThanOrEqual(16 * body.length);
  });
});

/** The elements of parsed blocks: lists, items, paragraphs and inline constructs. */
function elementCount(blocks: readonly ChangelogBlock[]): number {
  const inline = (tokens: readonly ChangelogInline[]): number =>
    tokens.reduce((n, t) => n + (t.kind === "text" ? 0 : 1 + inline(t.children)), 0);
  const listCount = (l: ChangelogList): number =>
    1 + l.items.reduce((n, it) => n + 1 + (it.content ? inline(it.content) : 0) + it.lists.reduce((m, x) => m + listCount(x), 0), 0);
  return blocks.reduce((n, b) => n + (b.kind === "list" ? listCount(b) : 1 + inline(b.content)), 0);
}

/** How many lists deep the blocks nest. */
function listDepth(blocks: readonly ChangelogBlock[]): number {
  const depth = (l: ChangelogList): number => 1 + Math.max(0, ...l.items.flatMap((it) => it.lists.map(depth)));
  return Math.max(0, ...blocks.map((b) => (b.kind === "list" ? depth(b) : 0)));
}

/** The text blocks show, one string per block. */
function blockTexts(blocks: readonly ChangelogBlock[]): string[] {
  const items = (l: ChangelogList): string[] =>
    l.items.flatMap((it) => [...(it.content ? [inlineText(it.content)] : []), ...it.lists.flatMap(items)]);
  return blocks.flatMap((b) => (b.kind === "list" ? items(b) : [inlineText(b.content)]));
}

describe("bounds on what a body makes", () => {
  const levelItem = (level: number, text: string) => `${"  ".repeat(level)}- ${text}`;
  const D = CHANGELOG_DEEPEST_LIST_LEVEL;

  it.each<{ name: string; body: string; blocks: ChangelogBlock[] }>([
    {
      name: "an item deeper than the deepest level is an item of that level",
      body: [0, 1, 2, 3, 4, 5, 6, 7].map((level) => levelItem(level, `l${level}`)).join("\n"),
      blocks: [
        [0, 1, 2, 3, 4].reduceRight(
          (inner, level) => list(item(`l${level}`, inner)),
          list(item("l5"), item("l6"), item("l7")),
        ),
      ],
    },
    {
      name: "an item indented by 400,000 spaces",
      body: `- a\n${" ".repeat(400_000)}- deep\n- b`,
      // "a" holds level 1; levels 2 to 4 are opened in holders; "deep" is at level 5.
      blocks: [list(item("a", [2, 3, 4, 5].reduce((inner) => list(holder(inner)), list(item("deep")))), item("b"))],
    },
  ])("$name", ({ body, blocks }) => {
    expect(renderChangelogBody(body)).toEqual(blocks);
    expect(D).toBe(5);
  });

  it.each([
    { name: "one item 400,000 spaces deep", body: `${" ".repeat(400_000)}- x` },
    { name: "items 2,001 and 8,001 levels deep", body: [levelItem(2001, "a"), levelItem(8001, "b"), levelItem(0, "c")].join("\n") },
    { name: "a staircase of 2,000 levels", body: Array.from({ length: 2000 }, (_, l) => levelItem(l, "s")).join("\n") },
  ])("$name: lists nest no deeper than the deepest level, in work proportional to the length", ({ body }) => {
    const meter: ParseMeter = { steps: 0 };
    const blocks = renderChangelogBody(body, meter);
    expect(listDepth(blocks)).toBe(D + 1);
    expect(meter.steps).toBeLessThanOrEqual(16 * body.length);
  });

  const N = 40_000;
  const repeatTo = (piece: string) => piece.repeat(Math.ceil(N / piece.length)).slice(0, N);
  it.each([
    { name: "code spans", line: repeatTo("`a` ") },
    { name: "italics", line: repeatTo("*a* ") },
    { name: "bold", line: repeatTo("**a** ") },
    { name: "links", line: repeatTo("[a](https://s.test/x) ") },
    { name: "nested constructs", line: repeatTo("***`a`*** [**b**](https://s.test) ") },
    { name: "openers without closers", line: repeatTo("[ ]( ` * _ < ") },
    { name: "a random mixture", line: randomLines(5, 1, ["`", "*", "**", "[", "](", ")", "_", "<", "a", " ", "https://s.test/"], N)[0].slice(0, N) },
  ])("a line of 40,000 characters of $name makes a bounded number of elements and keeps its text", ({ line }) => {
    // Past the budget a construct's text stays, only its element goes.
    const shows = inlineText(renderChangelogInline(line.trim()));
    for (const [body, texts] of [
      [line, [shows]],
      [`- ${line}`, [shows]],
      // The second line starts past the budget: it and the next make one paragraph.
      [`${line}\n- ${line}\n- x`, [shows, `${shows} - x`]],
    ] as const) {
      const meter: ParseMeter = { steps: 0 };
      const blocks = renderChangelogBody(body, meter);
      expect(elementCount(blocks)).toBeLessThanOrEqual(CHANGELOG_MAX_ELEMENTS);
      expect(meter.steps).toBeLessThanOrEqual(16 * body.length);
      expect(blockTexts(blocks).map((text) => text.replace(/^- /, "").trim())).toEqual(texts);
    }
  });

  it("lines past the budget make one paragraph of their plain text", () => {
    const body = Array.from({ length: 2 * CHANGELOG_MAX_ELEMENTS }, (_, n) => `- item **${n}**`).join("\n");
    const blocks = renderChangelogBody(body);
    expect(elementCount(blocks)).toBeLessThanOrEqual(CHANGELOG_MAX_ELEMENTS);
    const [first, rest] = blocks as [ChangelogList, ChangelogBlock];
    expect(blocks).toHaveLength(2);
    expect(first.items.length).toBeGreaterThan(100);
    expect(first.items[0]).toEqual({ content: [t("item "), b(t("0"))], lists: [] });
    const shown = first.items.length;
    expect(rest).toEqual(p(Array.from({ length: 2 * CHANGELOG_MAX_ELEMENTS - shown }, (_, n) => `- item ${n + shown}`).join(" ")));
  });

  it("renders a body of 40,000 markers as a bounded number of elements", () => {
    const { container } = render(<ChangelogBody blocks={renderChangelogBody(repeatTo("- *a* `b` [c](https://s.test)\n"))} />);
    // An item is three elements (the item, its bullet and its text's box).
    expect(container.querySelectorAll("*").length).toBeLessThanOrEqual(3 * CHANGELOG_MAX_ELEMENTS);
  });
});

describe("isWebAddress", () => {
  it.each([
    ["https://site.test/a", true],
    ["http://127.0.0.1:8787/x", true],
    ["HTTPS://SITE.TEST", true],
    ["https://", false],
    ["javascript:alert(1)", false],
    ["//site.test/a", false],
    [" https://site.test", false],
    ["httpx://site.test", false],
  ])("%s: %s", (target, expected) => {
    expect(isWebAddress(target)).toBe(expected);
  });
});

describe("ChangelogBody", () => {
  it("renders a hostile body as inert elements", () => {
    const body = [
      "<script>window.__pwned = 1</script>",
      "- <img src=x onerror=\"window.__pwned = 2\"> **bold** *em* `<code>`",
      '- [click](javascript:window.__pwned=3) [quote](https://site.test/" onclick="window.__pwned=4)',
      "[ok](https://site.test/notes?a=1&b=2)",
      "<iframe src=https://site.test></iframe><style>body{display:none}</style>",
    ].join("\n");
    const { container } = render(<ChangelogBody blocks={renderChangelogBody(body)} />);
    expect(container.querySelectorAll("script, img, iframe, style, object, embed")).toHaveLength(0);
    for (const element of container.querySelectorAll("*"))
      for (const attribute of element.getAttributeNames()) expect(attribute).not.toMatch(/^on/i);
    const links = [...container.querySelectorAll("a")];
    expect(links.map((l) => l.getAttribute("href"))).toEqual([
      'https://site.test/" onclick="window.__pwned=4',
      "https://site.test/notes?a=1&b=2",
    ]);
    for (const link of links) {
      expect(link.getAttribute("target")).toBe("_blank");
      expect(link.getAttribute("rel")).toContain("noopener");
    }
    expect(container.textContent).toContain("<script>window.__pwned = 1</script>");
    expect(container.textContent).toContain('<img src=x onerror="window.__pwned = 2">');
    expect(container.querySelector("strong")?.textContent).toBe("bold");
    expect(container.querySelector("em")?.textContent).toBe("em");
    expect(container.querySelector("code")?.textContent).toBe("<code>");
    expect((window as unknown as { __pwned?: number }).__pwned).toBeUndefined();
  });

  it("nests lists as items of items", () => {
    const { container } = render(<ChangelogBody blocks={renderChangelogBody("- a\n  - b\n- c")} />);
    const top = container.querySelector(":scope > div > ul")!;
    expect([...top.children].map((li) => li.tagName)).toEqual(["LI", "LI"]);
    expect(top.children[0].querySelector("ul li")?.textContent).toBe("b");
    expect(top.children[1].textContent).toBe("c");
  });
});

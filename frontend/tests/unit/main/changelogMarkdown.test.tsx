import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { ChangelogBody } from "../../../src/main/whatsnew/ChangelogBody";
import {
  isWebAddress,
  renderChangelogBody,
  renderChangelogInline,
  type ChangelogBlock,
  type ChangelogInline,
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
    const { container } = render(<ChangelogBody body={body} />);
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
    const { container } = render(<ChangelogBody body={"- a\n  - b\n- c"} />);
    const top = container.querySelector(":scope > div > ul")!;
    expect([...top.children].map((li) => li.tagName)).toEqual(["LI", "LI"]);
    expect(top.children[0].querySelector("ul li")?.textContent).toBe("b");
    expect(top.children[1].textContent).toBe("c");
  });
});

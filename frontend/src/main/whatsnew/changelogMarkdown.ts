// The changelog's small markdown dialect, read into a tree of tokens that
// ChangelogBody.tsx turns into elements. The body comes from the network and
// the page holds the bridge, so nothing here ever becomes markup: text stays
// text, and a link is kept only when its target is an http(s) address.
//
// Blocks: "- item" lines (two leading spaces of indentation per level) make
// bulleted lists, nested by level; a blank line ends every open list; any
// other line is a paragraph of its trimmed text.
//
// Inline rules, applied to one line in this order, each over the result of
// the one before (so later rules also apply inside earlier ones):
//   `code`      inline code
//   **bold**    bold (no asterisk inside)
//   *italic*    italic (no asterisk inside, none directly around)
//   [label](target)  a link when the target begins with http:// or https://;
//                    otherwise only the label is kept

export type ChangelogInline =
  | { kind: "text"; text: string }
  | { kind: "code"; children: ChangelogInline[] }
  | { kind: "bold"; children: ChangelogInline[] }
  | { kind: "italic"; children: ChangelogInline[] }
  | { kind: "link"; href: string; children: ChangelogInline[] };

export interface ChangelogListItem {
  /** null for an item that only carries lists nested more than one level deeper */
  content: ChangelogInline[] | null;
  lists: ChangelogList[];
}

export interface ChangelogList {
  kind: "list";
  items: ChangelogListItem[];
}

export type ChangelogBlock = { kind: "paragraph"; content: ChangelogInline[] } | ChangelogList;

// The inline rules run over the text with each construct marked by
// characters of the private-use area (removed from the input first), which
// are then read back into a tree. Markers never appear in what is shown.
const CODE_OPEN = "\uE000";
const CODE_CLOSE = "\uE001";
const BOLD_OPEN = "\uE002";
const BOLD_CLOSE = "\uE003";
const ITALIC_OPEN = "\uE004";
const ITALIC_CLOSE = "\uE005";
const LINK_OPEN = "\uE006"; // followed by the link's index and LINK_HREF_END
const LINK_HREF_END = "\uE007";
const LINK_CLOSE = "\uE008";
const ANY_MARKER = /[\uE000-\uE008]/g;
const REPLACEMENT_CHARACTER = "\uFFFD";

/** The characters each marker stands for in the source, to give a link target back its own text. */
const MARKER_SOURCE: Record<string, string> = {
  [CODE_OPEN]: "`",
  [CODE_CLOSE]: "`",
  [BOLD_OPEN]: "**",
  [BOLD_CLOSE]: "**",
  [ITALIC_OPEN]: "*",
  [ITALIC_CLOSE]: "*",
};

const OPENERS: Record<string, "code" | "bold" | "italic"> = {
  [CODE_OPEN]: "code",
  [BOLD_OPEN]: "bold",
  [ITALIC_OPEN]: "italic",
};
const CLOSERS: Record<string, "code" | "bold" | "italic" | "link"> = {
  [CODE_CLOSE]: "code",
  [BOLD_CLOSE]: "bold",
  [ITALIC_CLOSE]: "italic",
  [LINK_CLOSE]: "link",
};

/** Whether a link target may become a link: an absolute http or https address. */
export function isWebAddress(target: string): boolean {
  if (!/^https?:\/\//i.test(target)) return false;
  try {
    const url = new URL(target);
    return url.protocol === "http:" || url.protocol === "https:";
  } catch {
    return false;
  }
}

function sourceText(marked: string): string {
  return marked.replace(ANY_MARKER, (m) => MARKER_SOURCE[m] ?? "");
}

type Open = Exclude<ChangelogInline, { kind: "text" }>;

/** Reads marked text into a tree. A closer that does not close the innermost element closes it and reopens it inside. */
function readMarked(marked: string, hrefs: string[]): ChangelogInline[] {
  const root: ChangelogInline[] = [];
  const stack: Open[] = [];
  const children = () => (stack.length > 0 ? stack[stack.length - 1].children : root);
  let text = "";
  const flush = () => {
    if (text !== "") children().push({ kind: "text", text });
    text = "";
  };
  const open = (element: Open) => {
    flush();
    children().push(element);
    stack.push(element);
  };

  for (let i = 0; i < marked.length; i++) {
    const ch = marked[i];
    if (ch === LINK_OPEN) {
      const end = marked.indexOf(LINK_HREF_END, i);
      open({ kind: "link", href: hrefs[Number(marked.slice(i + 1, end))], children: [] });
      i = end;
    } else if (Object.hasOwn(OPENERS, ch)) {
      open({ kind: OPENERS[ch], children: [] });
    } else if (Object.hasOwn(CLOSERS, ch)) {
      flush();
      const kind = CLOSERS[ch];
      const at = stack.map((e) => e.kind).lastIndexOf(kind);
      if (at < 0) continue;
      const reopened = stack.splice(at + 1);
      stack.pop();
      for (const element of reopened) {
        const again: Open = element.kind === "link" ? { ...element, children: [] } : { kind: element.kind, children: [] };
        children().push(again);
        stack.push(again);
      }
    } else {
      text += ch;
    }
  }
  flush();
  return root;
}

/** One line's inline constructs as tokens. */
export function renderChangelogInline(line: string): ChangelogInline[] {
  let marked = line.replace(ANY_MARKER, REPLACEMENT_CHARACTER);
  marked = marked.replace(/`([^`]+)`/g, `${CODE_OPEN}$1${CODE_CLOSE}`);
  marked = marked.replace(/\*\*([^*]+)\*\*/g, `${BOLD_OPEN}$1${BOLD_CLOSE}`);
  marked = marked.replace(/(?<!\*)\*([^*]+)\*(?!\*)/g, `${ITALIC_OPEN}$1${ITALIC_CLOSE}`);
  const hrefs: string[] = [];
  marked = marked.replace(/\[([^\]]+)\]\(([^)]+)\)/g, (_whole, label: string, target: string) => {
    const href = sourceText(target);
    if (!isWebAddress(href)) return label;
    hrefs.push(href);
    return `${LINK_OPEN}${hrefs.length - 1}${LINK_HREF_END}${label}${LINK_CLOSE}`;
  });
  return readMarked(marked, hrefs);
}

const LIST_ITEM = /^(\s*)-\s+(.+)$/;

/** The body's blocks: paragraphs and (nested) bulleted lists. */
export function renderChangelogBody(body: string): ChangelogBlock[] {
  const blocks: ChangelogBlock[] = [];
  // The open lists, outermost first; depth = open.length - 1.
  let open: ChangelogList[] = [];

  for (const rawLine of body.split("\n")) {
    const line = rawLine.endsWith("\r") ? rawLine.slice(0, -1) : rawLine;
    const item = LIST_ITEM.exec(line);
    if (item) {
      const level = Math.floor(item[1].length / 2);
      if (open.length === 0) {
        const top: ChangelogList = { kind: "list", items: [] };
        blocks.push(top);
        open = [top];
      }
      while (level > open.length - 1) {
        const current = open[open.length - 1];
        let holder = current.items[current.items.length - 1];
        if (!holder) {
          holder = { content: null, lists: [] };
          current.items.push(holder);
        }
        const nested: ChangelogList = { kind: "list", items: [] };
        holder.lists.push(nested);
        open.push(nested);
      }
      while (level < open.length - 1) open.pop();
      open[open.length - 1].items.push({ content: renderChangelogInline(item[2]), lists: [] });
      continue;
    }
    open = [];
    if (line.trim() === "") continue;
    blocks.push({ kind: "paragraph", content: renderChangelogInline(line.trim()) });
  }
  return blocks;
}

/** The text a token list shows, markers and markup aside (for tests and accessible names). */
export function inlineText(tokens: readonly ChangelogInline[]): string {
  return tokens.map((t) => (t.kind === "text" ? t.text : inlineText(t.children))).join("");
}

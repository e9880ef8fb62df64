// The changelog's small markdown dialect, read into a tree of tokens that
// ChangelogBody.tsx turns into elements. The body comes from the network and
// the page holds the bridge, so nothing here ever becomes markup: text stays
// text, and a link is kept only when its target is an http(s) address.
//
// Blocks: "- item" lines (two leading spaces of indentation per level) make
// bulleted lists, nested by level up to CHANGELOG_DEEPEST_LIST_LEVEL (a
// deeper item counts as that level); a blank line ends every open list; any
// other line is a paragraph of its trimmed text.
//
// Inline rules, applied to one line in this order, each over the result of
// the one before (so later rules also apply inside earlier ones):
//   `code`      inline code
//   **bold**    bold (no asterisk inside)
//   *italic*    italic (no asterisk inside, none directly around)
//   [label](target)  a link when the target begins with http:// or https://;
//                    otherwise only the label is kept
//
// Every rule is read by a forward scan that looks at each character a fixed
// number of times, so a body costs time in proportion to its length. (The
// same rules as regular expressions backtrack over the rest of the line from
// every opener that has no closer: a line of "[" is quadratic.)
//
// A body makes at most CHANGELOG_MAX_ELEMENTS elements (lists, items,
// paragraphs, inline constructs), so that what the page lays out stays small
// whatever the body holds: past that, an inline construct adds no element (its
// text stays in the element around it) and the lines left make one paragraph
// of their plain text.

/** The deepest list level: an item indented further is an item of this level. */
export const CHANGELOG_DEEPEST_LIST_LEVEL = 5;

/** The most elements one body makes. */
export const CHANGELOG_MAX_ELEMENTS = 500;

/** The elements a body may still make; shared by its blocks and their inline constructs. */
export interface ElementBudget {
  left: number;
}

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

/**
 * Reads marked text into a tree. A closer that does not close the innermost
 * element closes it and reopens it inside. Every element opened or reopened
 * is taken from `budget`; without one left, a construct's text goes to the
 * element around it (its closer, finding nothing of its kind open, is passed
 * over: the constructs of one kind never overlap).
 */
function readMarked(marked: string, hrefs: string[], budget: ElementBudget): ChangelogInline[] {
  const root: ChangelogInline[] = [];
  const stack: Open[] = [];
  const children = () => (stack.length > 0 ? stack[stack.length - 1].children : root);
  let text = "";
  const flush = () => {
    if (text !== "") children().push({ kind: "text", text });
    text = "";
  };
  const open = (element: Open) => {
    if (budget.left <= 0) return;
    budget.left--;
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
      for (const element of reopened)
        open(element.kind === "link" ? { ...element, children: [] } : { kind: element.kind, children: [] });
    } else {
      text += ch;
    }
  }
  flush();
  return root;
}

/**
 * Counts the characters the parser looks at, so that a test can see its work
 * stay proportional to the length of what it reads.
 */
export interface ParseMeter {
  steps: number;
}

/**
 * The first position at or after a given one that holds `target`, for
 * queries whose starting position never decreases: each character is looked
 * at once however many queries are made. -1 when there is none.
 */
function forwardFinder(text: string, target: string, meter: ParseMeter | undefined) {
  let scanned = 0; // every position below this has been looked at
  let found = -1; // the first `target` at or after the last query, or -1
  return (from: number): number => {
    if (found >= from) return found;
    if (found === -1 && scanned > from) return -1;
    let i = Math.max(from, scanned);
    while (i < text.length && text[i] !== target) i++;
    if (meter) meter.steps += i - Math.max(from, scanned) + 1;
    scanned = i + 1;
    found = i < text.length ? i : -1;
    return found;
  };
}

// Each inline rule is one left-to-right pass that finds the same matches as
// a global regular-expression replacement of its pattern would (leftmost
// first, never overlapping), without the backtracking that makes such a
// pattern quadratic on a line of openers with no closer. The pattern each
// pass stands for is named above it. A pass jumps from one character that
// can start a match to the next and copies the text between in one piece.

/** Builds a pass's output: the input up to a position, then what replaces a match. */
function splicer(text: string) {
  let out = "";
  let copiedTo = 0;
  return {
    replace(from: number, to: number, replacement: string) {
      out += text.slice(copiedTo, from) + replacement;
      copiedTo = to;
    },
    done: () => out + text.slice(copiedTo),
  };
}

// /`([^`]+)`/g
function markCode(text: string, meter: ParseMeter | undefined): string {
  const nextTick = forwardFinder(text, "`", meter);
  const out = splicer(text);
  let open = nextTick(0);
  while (open !== -1) {
    if (meter) meter.steps++;
    const close = nextTick(open + 1);
    if (close === -1) break;
    if (close === open + 1) {
      open = close;
      continue;
    }
    out.replace(open, close + 1, CODE_OPEN + text.slice(open + 1, close) + CODE_CLOSE);
    open = nextTick(close + 1);
  }
  return out.done();
}

// /\*\*([^*]+)\*\*/g
function markBold(text: string, meter: ParseMeter | undefined): string {
  const nextStar = forwardFinder(text, "*", meter);
  const out = splicer(text);
  let star = nextStar(0);
  while (star !== -1) {
    if (meter) meter.steps++;
    if (text[star + 1] !== "*") {
      star = nextStar(star + 1);
      continue;
    }
    const close = nextStar(star + 2);
    if (close === -1) break;
    if (close > star + 2 && text[close + 1] === "*") {
      out.replace(star, close + 2, BOLD_OPEN + text.slice(star + 2, close) + BOLD_CLOSE);
      star = nextStar(close + 2);
      continue;
    }
    star++; // the second star of the pair
  }
  return out.done();
}

// /(?<!\*)\*([^*]+)\*(?!\*)/g (the look-behind sees the pass's input, matched or not)
function markItalic(text: string, meter: ParseMeter | undefined): string {
  const nextStar = forwardFinder(text, "*", meter);
  const out = splicer(text);
  let star = nextStar(0);
  while (star !== -1) {
    if (meter) meter.steps++;
    if (text[star - 1] === "*") {
      star = nextStar(star + 1);
      continue;
    }
    const close = nextStar(star + 1);
    if (close === -1) break;
    if (close > star + 1 && text[close + 1] !== "*") {
      out.replace(star, close + 1, ITALIC_OPEN + text.slice(star + 1, close) + ITALIC_CLOSE);
      star = nextStar(close + 1);
      continue;
    }
    star = close; // nothing between can start a match
  }
  return out.done();
}

// /\[([^\]]+)\]\(([^)]+)\)/g: a link when the target, given back its own
// characters, is a web address (its index in `hrefs`), else only the label.
function markLinks(text: string, hrefs: string[], meter: ParseMeter | undefined): string {
  const nextOpen = forwardFinder(text, "[", meter);
  const nextBracket = forwardFinder(text, "]", meter);
  const nextParen = forwardFinder(text, ")", meter);
  const out = splicer(text);
  let open = nextOpen(0);
  while (open !== -1) {
    if (meter) meter.steps++;
    const labelEnd = nextBracket(open + 1);
    // Without a "]" (or a ")") ahead no later "[" can start a link either.
    if (labelEnd === -1) break;
    if (labelEnd === open + 1 || text[labelEnd + 1] !== "(") {
      open = nextOpen(open + 1);
      continue;
    }
    const targetEnd = nextParen(labelEnd + 2);
    if (targetEnd === -1) break;
    if (targetEnd === labelEnd + 2) {
      open = nextOpen(open + 1);
      continue;
    }
    const label = text.slice(open + 1, labelEnd);
    const href = sourceText(text.slice(labelEnd + 2, targetEnd));
    if (meter) meter.steps += targetEnd - open;
    if (isWebAddress(href)) {
      hrefs.push(href);
      out.replace(open, targetEnd + 1, `${LINK_OPEN}${hrefs.length - 1}${LINK_HREF_END}${label}${LINK_CLOSE}`);
    } else {
      out.replace(open, targetEnd + 1, label);
    }
    open = nextOpen(targetEnd + 1);
  }
  return out.done();
}

/**
 * One line with its inline constructs marked (the markers above) and the
 * targets of its links, in time proportional to the line's length whatever
 * it holds.
 */
export function markInline(line: string, meter?: ParseMeter): { marked: string; hrefs: string[] } {
  // Each pass also copies its input once into its output.
  const copied = (text: string) => {
    if (meter) meter.steps += text.length;
    return text;
  };
  let marked = copied(line.replace(ANY_MARKER, REPLACEMENT_CHARACTER));
  marked = copied(markCode(marked, meter));
  marked = copied(markBold(marked, meter));
  marked = copied(markItalic(marked, meter));
  const hrefs: string[] = [];
  marked = copied(markLinks(marked, hrefs, meter));
  return { marked, hrefs };
}

/**
 * One line's inline constructs as tokens, in time proportional to the line's
 * length, with at most `budget.left` elements (taken from it).
 */
export function renderChangelogInline(
  line: string,
  meter?: ParseMeter,
  budget: ElementBudget = { left: Number.POSITIVE_INFINITY },
): ChangelogInline[] {
  const { marked, hrefs } = markInline(line, meter);
  if (meter) meter.steps += marked.length;
  return readMarked(marked, hrefs, budget);
}

// What `\s` and `.` of a regular expression see: white space (line
// terminators included), and the line terminators `.` does not match.
const isSpace = (ch: string) => /\s/.test(ch);
const isLineTerminator = (ch: string) => ch === "\n" || ch === "\r" || ch === "\u2028" || ch === "\u2029";

/**
 * A list item as `/^(\s*)-\s+(.+)$/` reads one: its indentation (the
 * leading white space) and text, or null when the line is not one.
 */
function readListItem(line: string, meter: ParseMeter | undefined): { indent: number; text: string } | null {
  let i = 0;
  while (i < line.length && isSpace(line[i])) i++;
  const indent = i;
  if (line[i] !== "-") return null;
  const gapStart = ++i;
  while (i < line.length && isSpace(line[i])) i++;
  if (meter) meter.steps += line.length;
  if (i === gapStart) return null;
  if (i < line.length) {
    const text = line.slice(i);
    for (const ch of text) if (isLineTerminator(ch)) return null;
    return { indent, text };
  }
  // Only white space after the hyphen: the pattern gives the run's last
  // character to the text when one is left for the gap.
  const last = line[line.length - 1];
  return line.length - gapStart >= 2 && !isLineTerminator(last) ? { indent, text: last } : null;
}

/**
 * The body's blocks: paragraphs and (nested) bulleted lists, in time
 * proportional to its length, with at most CHANGELOG_MAX_ELEMENTS elements.
 */
export function renderChangelogBody(body: string, meter?: ParseMeter): ChangelogBlock[] {
  const blocks: ChangelogBlock[] = [];
  // One element is kept for the paragraph of the lines left past the budget.
  const budget: ElementBudget = { left: CHANGELOG_MAX_ELEMENTS - 1 };
  // The open lists, outermost first; depth = open.length - 1.
  let open: ChangelogList[] = [];
  const lines = body.split("\n");

  for (let n = 0; n < lines.length; n++) {
    const rawLine = lines[n];
    const line = rawLine.endsWith("\r") ? rawLine.slice(0, -1) : rawLine;
    const item = readListItem(line, meter);
    if (item) {
      const level = Math.min(Math.floor(item.indent / 2), CHANGELOG_DEEPEST_LIST_LEVEL);
      // At most a list and the item holding it per level opened, and the item.
      const needed = (open.length === 0 ? 1 : 0) + 2 * Math.max(0, level - Math.max(0, open.length - 1)) + 1;
      if (budget.left < needed) {
        blocks.push(plainRest(lines, n, meter));
        break;
      }
      if (open.length === 0) {
        const top: ChangelogList = { kind: "list", items: [] };
        blocks.push(top);
        open = [top];
        budget.left--;
      }
      while (level > open.length - 1) {
        if (meter) meter.steps++;
        const current = open[open.length - 1];
        let holder = current.items[current.items.length - 1];
        if (!holder) {
          holder = { content: null, lists: [] };
          current.items.push(holder);
          budget.left--;
        }
        const nested: ChangelogList = { kind: "list", items: [] };
        holder.lists.push(nested);
        open.push(nested);
        budget.left--;
      }
      while (level < open.length - 1) open.pop();
      budget.left--;
      open[open.length - 1].items.push({ content: renderChangelogInline(item.text, meter, budget), lists: [] });
      continue;
    }
    open = [];
    const trimmed = line.trim();
    if (trimmed === "") continue;
    if (budget.left < 1) {
      blocks.push(plainRest(lines, n, meter));
      break;
    }
    budget.left--;
    blocks.push({ kind: "paragraph", content: renderChangelogInline(trimmed, meter, budget) });
  }
  return blocks;
}

/**
 * The lines from `from` on as one paragraph: the text each trimmed line shows
 * (its inline constructs read, without elements), joined by blanks.
 */
function plainRest(lines: readonly string[], from: number, meter: ParseMeter | undefined): ChangelogBlock {
  const texts: string[] = [];
  for (let n = from; n < lines.length; n++) {
    const trimmed = lines[n].trim();
    if (trimmed !== "") texts.push(inlineText(renderChangelogInline(trimmed, meter, { left: 0 })));
  }
  return { kind: "paragraph", content: [{ kind: "text", text: texts.join(" ") }] };
}

/** The text a token list shows, markers and markup aside (for tests and accessible names). */
export function inlineText(tokens: readonly ChangelogInline[]): string {
  return tokens.map((t) => (t.kind === "text" ? t.text : inlineText(t.children))).join("");
}

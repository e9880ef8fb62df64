// A changelog entry's body as elements built from its parsed blocks
// (changelogMarkdown.ts): text is always a text node, and links open in the
// system browser (the shell hands every new-window navigation to it).

import type { ReactNode } from "react";
import {
  type ChangelogBlock,
  type ChangelogInline,
  type ChangelogList,
} from "./changelogMarkdown";

function Inline({ tokens }: { tokens: readonly ChangelogInline[] }): ReactNode {
  return tokens.map((token, i) => {
    switch (token.kind) {
      case "text":
        return token.text;
      case "code":
        return (
          <code key={i} className="rounded bg-background-tertiary px-1 py-0.5 font-mono text-[0.85em]">
            <Inline tokens={token.children} />
          </code>
        );
      case "bold":
        return (
          <strong key={i} className="font-semibold text-foreground">
            <Inline tokens={token.children} />
          </strong>
        );
      case "italic":
        return (
          <em key={i}>
            <Inline tokens={token.children} />
          </em>
        );
      case "link":
        return (
          <a
            key={i}
            href={token.href}
            target="_blank"
            rel="noopener noreferrer"
            className="text-accent underline underline-offset-2 hover:opacity-80"
          >
            <Inline tokens={token.children} />
          </a>
        );
    }
  });
}

function List({ list }: { list: ChangelogList }) {
  return (
    <ul className="space-y-1">
      {list.items.map((item, i) => (
        <li key={i} className={item.content === null ? "list-none" : "flex gap-2"}>
          {item.content !== null && (
            <span aria-hidden="true" className="mt-[0.55em] h-1.5 w-1.5 shrink-0 rounded-full bg-foreground-muted" />
          )}
          <div className="min-w-0">
            {item.content !== null && <Inline tokens={item.content} />}
            {item.lists.map((nested, j) => (
              <div key={j} className="mt-1 pl-4">
                <List list={nested} />
              </div>
            ))}
          </div>
        </li>
      ))}
    </ul>
  );
}

function Block({ block }: { block: ChangelogBlock }) {
  if (block.kind === "list") return <List list={block} />;
  return (
    <p>
      <Inline tokens={block.content} />
    </p>
  );
}

/** A body parsed by `renderChangelogBody`: callers parse once per document, not at each render. */
export function ChangelogBody({ blocks }: { blocks: readonly ChangelogBlock[] }) {
  return (
    <div className="space-y-2 text-sm leading-relaxed text-foreground-secondary">
      {blocks.map((block, i) => (
        <Block key={i} block={block} />
      ))}
    </div>
  );
}

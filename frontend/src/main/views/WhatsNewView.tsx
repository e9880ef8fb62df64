// The "whats-new" view: the maker's changelog on a timeline, filtered to the
// desktop app or not, optionally only the releases after a version (after an
// update), and searchable. Bodies are rendered from tokens, never as markup.
//
// The work stays bounded however large the changelog: the client reads a
// bounded number of bounded entries; the timeline shows a page of them at a
// time ("Show more" adds the next); a body is parsed once, when its entry is
// first shown; a search looks in a text made once per entry, and an entry
// card that a keystroke leaves as it was is not rendered again.

import { Calendar, Globe, Layers, Monitor, Search, Sparkles, X, type LucideIcon } from "lucide-react";
import { memo, useEffect, useMemo, useRef, useState } from "react";
import { errorText } from "../../lib/errors";
import { fetchChangelog, markSeen } from "../../shared/changelog";
import { CommunityLink } from "../community/CommunityLink";
import { RestingPulse } from "../components/RestingPulse";
import { ChangelogBody } from "../whatsnew/ChangelogBody";
import { renderChangelogBody, type ChangelogBlock } from "../whatsnew/changelogMarkdown";
import {
  changelogKind,
  longDate,
  releaseAge,
  searchText,
  selectEntries,
  type ChangelogFilter,
  type ChangelogKind,
  type ReleaseEntry,
} from "../whatsnew/changelogEntries";

export interface WhatsNewViewProps {
  /** "desktop" unless given */
  defaultFilter?: ChangelogFilter;
  /** called with the latest changelog date after a successful load: the frame clears its unread mark */
  onLatestDateResolved?: (latestDate: string) => void;
  /** list the changes since this version, or null for the whole changelog */
  sinceVersion: string | null;
}

const LOAD_FAILED = "Couldn't load changelog";

/** How many entries the timeline shows at first, and how many more each "Show more" adds. */
export const RELEASES_PAGE = 10;

/** An entry with what a search looks in, made once when its changelog arrived. */
interface LoadedEntry extends ReleaseEntry {
  /** its place in the changelog, which keys its card */
  id: number;
  searchText: string;
}

function loadEntry(entry: ReleaseEntry, id: number): LoadedEntry {
  return { ...entry, id, searchText: searchText(entry) };
}

const entrySearchText = (entry: LoadedEntry) => entry.searchText;

// Each body is parsed the first time its entry is shown, and only once.
const parsedBodies = new WeakMap<LoadedEntry, ChangelogBlock[]>();

function bodyBlocks(entry: LoadedEntry): ChangelogBlock[] {
  let blocks = parsedBodies.get(entry);
  if (!blocks) {
    blocks = renderChangelogBody(entry.body);
    parsedBodies.set(entry, blocks);
  }
  return blocks;
}

const KIND_LOOK: Record<ChangelogKind, { icon: LucideIcon; dot: string; badge: string }> = {
  "desktop+web": { icon: Layers, dot: "bg-purple-500", badge: "bg-purple-500/15 text-purple-400" },
  desktop: { icon: Monitor, dot: "bg-blue-500", badge: "bg-blue-500/15 text-blue-400" },
  web: { icon: Globe, dot: "bg-accent", badge: "bg-accent/15 text-accent" },
  other: { icon: Sparkles, dot: "bg-foreground-muted", badge: "bg-secondary text-foreground-secondary" },
};

/** The version as written after the letter v. */
function bareVersion(version: string): string {
  return version.startsWith("v") || version.startsWith("V") ? version.slice(1) : version;
}

function FilterSwitch({ filter, onChange }: { filter: ChangelogFilter; onChange: (f: ChangelogFilter) => void }) {
  const options: { value: ChangelogFilter; label: string; icon: LucideIcon }[] = [
    { value: "desktop", label: "Desktop", icon: Monitor },
    { value: "all", label: "Everything", icon: Layers },
  ];
  return (
    <div role="group" aria-label="Show releases of" className="flex rounded-lg bg-background-tertiary p-0.5">
      {options.map(({ value, label, icon: Icon }) => (
        <button
          key={value}
          type="button"
          aria-pressed={filter === value}
          onClick={() => onChange(value)}
          className={`flex items-center gap-1.5 rounded-md px-2.5 py-1 text-xs font-medium ${
            filter === value ? "bg-background text-foreground shadow-sm" : "text-foreground-muted hover:text-foreground"
          }`}
        >
          <Icon aria-hidden="true" className="h-3.5 w-3.5" />
          {label}
        </button>
      ))}
    </div>
  );
}

const EntryCard = memo(function EntryCard({ entry, latest, now }: { entry: LoadedEntry; latest: boolean; now: number }) {
  const look = KIND_LOOK[changelogKind(entry.type)];
  const KindIcon = look.icon;
  return (
    <li className="relative pl-6" data-entry-version={entry.version ?? ""}>
      <RestingPulse
        aria-hidden="true"
        data-dot={latest ? "latest" : "kind"}
        pulsing={latest}
        wake={entry.date}
        className={`absolute top-1.5 left-0 h-2.5 w-2.5 rounded-full ring-4 ring-background ${
          latest ? "bg-accent" : look.dot
        }`}
      />
      <div className="flex flex-wrap items-center gap-2 text-xs">
        {entry.version !== null && (
          <span className="rounded bg-secondary px-1.5 py-0.5 font-mono text-foreground">
            v{bareVersion(entry.version)}
          </span>
        )}
        <span className={`flex items-center gap-1 rounded px-1.5 py-0.5 font-medium uppercase ${look.badge}`}>
          <KindIcon aria-hidden="true" className="h-3 w-3" />
          {entry.type}
        </span>
        {latest && (
          <span className="flex items-center gap-1 rounded bg-accent/15 px-1.5 py-0.5 font-medium text-accent">
            <Sparkles aria-hidden="true" className="h-3 w-3" />
            Latest
          </span>
        )}
        <span className="flex items-center gap-1 text-foreground-muted" title={longDate(entry.date)}>
          <Calendar aria-hidden="true" className="h-3 w-3" />
          {releaseAge(entry.date, now)}
        </span>
      </div>
      {entry.summary !== null &&
        (latest ? (
          <h2 className="mt-2 text-lg font-semibold text-foreground">{entry.summary}</h2>
        ) : (
          <h3 className="mt-2 text-base font-semibold text-foreground">{entry.summary}</h3>
        ))}
      <div className="mt-2">
        <ChangelogBody blocks={bodyBlocks(entry)} />
      </div>
    </li>
  );
});

export function WhatsNewView({ defaultFilter = "desktop", onLatestDateResolved, sinceVersion }: WhatsNewViewProps) {
  const [filter, setFilter] = useState<ChangelogFilter>(defaultFilter);
  const [entries, setEntries] = useState<LoadedEntry[] | null>(null);
  const [latestDate, setLatestDate] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [search, setSearch] = useState("");
  const [showAll, setShowAll] = useState(false);
  const [pageEnd, setPageEnd] = useState(RELEASES_PAGE);
  const resolvedRef = useRef(onLatestDateResolved);
  resolvedRef.current = onLatestDateResolved;
  const request = useRef(0);

  useEffect(() => {
    const mine = ++request.current;
    setLoading(true);
    setError(null);
    fetchChangelog({ type: filter })
      .then((doc) => {
        if (request.current !== mine) return;
        // The client read the document: a list of entries, a latest date or null.
        const latest = doc.latest_date;
        setEntries(doc.entries.map(loadEntry));
        setLatestDate(latest);
        if (latest !== null) {
          markSeen(latest);
          resolvedRef.current?.(latest);
        }
      })
      .catch((failure: unknown) => {
        if (request.current !== mine) return;
        const message = failure instanceof Error ? failure.message : failure ? errorText(failure) : "";
        setError(message || LOAD_FAILED);
      })
      .finally(() => {
        if (request.current === mine) setLoading(false);
      });
    return () => {
      // A newer request or the unmount makes this answer stale.
      request.current++;
    };
  }, [filter]);

  const sinceMode = sinceVersion !== null && !showAll;
  const searching = search.trim() !== "";
  const shown = entries
    ? selectEntries(entries, { filter, sinceVersion: sinceMode ? sinceVersion : null, search }, entrySearchText)
    : [];
  const nothingLoaded = entries === null || entries.length === 0;
  // One instant per loaded changelog, so that a card a keystroke leaves alone keeps its props.
  const now = useMemo(() => Date.now(), [entries]);
  // Another selection starts again at the first page.
  const startAgain = <T,>(set: (value: T) => void) => (value: T) => {
    setPageEnd(RELEASES_PAGE);
    set(value);
  };
  const changeFilter = startAgain(setFilter);
  const changeSearch = startAgain(setSearch);
  const changeShowAll = startAgain(setShowAll);

  return (
    <section aria-label="What's New" className="mx-auto flex max-w-3xl flex-col gap-5 p-6">
      <header className="flex flex-wrap items-end justify-between gap-3">
        <div>
          <h1 className="text-2xl font-semibold text-foreground">What's New</h1>
          <p className="mt-1 text-sm text-foreground-secondary">
            Recent improvements to Tindlewick
            {latestDate !== null && (
              <>
                {" · "}
                <span title={longDate(latestDate)}>Last update {releaseAge(latestDate, now)}</span>
              </>
            )}
          </p>
        </div>
        <FilterSwitch filter={filter} onChange={changeFilter} />
      </header>

      <div className="relative">
        <Search aria-hidden="true" className="pointer-events-none absolute top-2.5 left-3 h-4 w-4 text-foreground-muted" />
        <input
          type="text"
          aria-label="Search releases"
          placeholder="Search releases…"
          value={search}
          onChange={(e) => changeSearch(e.target.value)}
          className="w-full rounded-lg border border-border bg-background-secondary py-2 pr-9 pl-9 text-sm text-foreground placeholder:text-foreground-faint focus:border-border-focus focus:outline-none"
        />
        {search !== "" && (
          <button
            type="button"
            aria-label="Clear search"
            onClick={() => changeSearch("")}
            className="absolute top-2 right-2 rounded p-0.5 text-foreground-muted hover:text-foreground"
          >
            <X aria-hidden="true" className="h-4 w-4" />
          </button>
        )}
      </div>

      {sinceMode && (
        <p className="rounded-lg bg-accent/10 px-3 py-2 text-sm text-foreground-secondary">
          Showing changes since <span className="font-mono text-foreground">v{bareVersion(sinceVersion)}</span>{" "}
          <button type="button" onClick={() => changeShowAll(true)} className="text-accent underline underline-offset-2">
            Show all releases
          </button>
        </p>
      )}

      {loading && nothingLoaded && (
        <ul aria-hidden="true" data-placeholder="loading" className="space-y-6">
          {[0, 1, 2].map((i) => (
            <li key={i} className="space-y-2 pl-6">
              <div className="h-3 w-40 animate-pulse rounded bg-secondary" />
              <div className="h-4 w-2/3 animate-pulse rounded bg-secondary" />
              <div className="h-12 w-full animate-pulse rounded bg-secondary" />
            </li>
          ))}
        </ul>
      )}

      {!loading && error !== null && nothingLoaded && (
        <div role="alert" className="rounded-lg border border-destructive/30 bg-destructive/10 p-4 text-sm">
          <p className="font-medium text-foreground">Couldn't load the changelog</p>
          <p className="mt-1 text-foreground-secondary">{error}. Check your connection and try reopening this panel.</p>
        </div>
      )}

      {shown.length > 0 && (
        <ol aria-label="Releases" className="relative space-y-8 border-l border-border pl-0 [&>li]:-ml-[5px]">
          {shown.slice(0, pageEnd).map((entry, i) => (
            <EntryCard key={entry.id} entry={entry} latest={i === 0 && !searching} now={now} />
          ))}
        </ol>
      )}

      {shown.length > pageEnd && (
        <button
          type="button"
          onClick={() => setPageEnd((end) => end + RELEASES_PAGE)}
          className="self-center rounded-lg border border-border px-3 py-1.5 text-sm font-medium text-foreground-secondary hover:bg-background-tertiary hover:text-foreground"
        >
          Show more
        </button>
      )}

      {!loading && error === null && shown.length === 0 && (
        <div className="flex flex-col items-center gap-2 py-12 text-center">
          {searching ? (
            <Search aria-hidden="true" className="h-8 w-8 text-foreground-muted" />
          ) : (
            <Sparkles aria-hidden="true" className="h-8 w-8 text-foreground-muted" />
          )}
          <p className="font-medium text-foreground">{searching ? "No matches" : "Nothing new to show"}</p>
          <p className="text-sm text-foreground-secondary">
            {searching ? `No entries match "${search}". Try a different search.` : "Check back after the next release."}
          </p>
          {searching && (
            <button type="button" onClick={() => changeSearch("")} className="text-sm text-accent underline underline-offset-2">
              Clear search
            </button>
          )}
        </div>
      )}

      {!loading && error === null && shown.length > 0 && (
        <footer className="border-t border-border pt-4">
          <CommunityLink place="changelog" />
        </footer>
      )}
    </section>
  );
}

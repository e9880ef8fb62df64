// The sidebar: the views, What's New's unseen dot, and a collapse button
// whose state is kept in web storage. The active item's highlight moves
// between items as one shared element.

import {
  BookOpen,
  ChartColumn,
  ChevronLeft,
  ChevronRight,
  Clock,
  MessageSquare,
  Mic,
  Settings as Gear,
  Bell,
  Sparkles,
  type LucideIcon,
} from "lucide-react";
import { motion } from "motion/react";
import { useState } from "react";
import { STORAGE_KEYS, readStorage, writeStorage } from "../../shared/webStorage";
import { HintButton } from "../components/HintButton";
import type { ViewId } from "../viewIds";

interface Item {
  view: ViewId;
  label: string;
  icon: LucideIcon;
}

const TOP: readonly Item[] = [
  { view: "record", label: "Record", icon: Mic },
  { view: "history", label: "History", icon: Clock },
  { view: "dictionary", label: "Dictionary", icon: BookOpen },
  { view: "modes", label: "Modes", icon: Sparkles },
  { view: "stats", label: "Statistics", icon: ChartColumn },
];

const BOTTOM: readonly Item[] = [
  { view: "feedback", label: "Feedback", icon: MessageSquare },
  { view: "whats-new", label: "What's New", icon: Bell },
  { view: "settings", label: "Settings", icon: Gear },
];

const FEEDBACK_ACCENT = "#f97316";
export const EXPANDED_WIDTH = 160;
export const COLLAPSED_WIDTH = 48;

export interface SidebarProps {
  view: ViewId;
  onChangeView: (view: ViewId) => void;
  unseenChangelog: boolean;
  streamerMode: boolean;
}

function SidebarItem({
  item,
  active,
  expanded,
  dot,
  onSelect,
}: {
  item: Item;
  active: boolean;
  expanded: boolean;
  dot: boolean;
  onSelect: () => void;
}) {
  const feedback = item.view === "feedback";
  const Icon = item.icon;
  return (
    <button
      type="button"
      onClick={onSelect}
      aria-current={active ? "page" : undefined}
      aria-label={item.label}
      title={expanded ? undefined : item.label}
      className={`group relative flex h-10 shrink-0 items-center gap-3 rounded-lg text-sm ${expanded ? "w-full px-3" : "w-10 justify-center"} ${active ? "text-foreground" : "text-foreground-secondary hover:bg-background-hover hover:text-foreground"}`}
    >
      {active && (
        <motion.span
          layoutId="sidebar-active"
          transition={{ type: "spring", stiffness: 420, damping: 34 }}
          className="absolute inset-0 rounded-lg"
          style={{ backgroundColor: feedback ? "rgb(249 115 22 / 0.1)" : "hsl(var(--primary) / 0.12)" }}
        >
          <span
            className="absolute top-2 bottom-2 left-0 w-0.5 rounded-full"
            style={{ backgroundColor: feedback ? FEEDBACK_ACCENT : "hsl(var(--primary))" }}
          />
        </motion.span>
      )}
      <Icon
        size={17}
        aria-hidden="true"
        className="relative shrink-0"
        style={feedback && !active ? { color: FEEDBACK_ACCENT } : undefined}
      />
      {expanded && (
        <span className={`relative truncate ${feedback ? "group-hover:text-[#f97316]" : ""}`}>{item.label}</span>
      )}
      {dot && (
        <span
          role="status"
          aria-label="New content"
          className={`absolute h-2 w-2 rounded-full bg-primary ${expanded ? "right-3" : "top-2 right-2"}`}
        />
      )}
    </button>
  );
}

export function Sidebar({ view, onChangeView, unseenChangelog, streamerMode }: SidebarProps) {
  const [expanded, setExpanded] = useState(() => readStorage(STORAGE_KEYS.sidebarExpanded) === "true");

  const toggle = () => {
    const next = !expanded;
    setExpanded(next);
    writeStorage(STORAGE_KEYS.sidebarExpanded, next ? "true" : "false");
  };

  const render = (item: Item) => (
    <SidebarItem
      key={item.view}
      item={item}
      active={view === item.view}
      expanded={expanded}
      dot={item.view === "whats-new" && unseenChangelog}
      onSelect={() => onChangeView(item.view)}
    />
  );

  return (
    <motion.nav
      aria-label="Views"
      initial={false}
      animate={{ width: expanded ? EXPANDED_WIDTH : COLLAPSED_WIDTH }}
      transition={{ duration: 0.2, ease: [0.4, 0, 0.2, 1] }}
      className={`flex shrink-0 flex-col gap-1 overflow-hidden border-r p-1 ${streamerMode ? "border-red-500/60 bg-red-500/15" : "border-border bg-background-secondary"}`}
    >
      {TOP.map(render)}
      <div className="flex-1" />
      {BOTTOM.map(render)}
      <div className="my-1 h-px shrink-0 bg-border" />
      <HintButton
        type="button"
        onClick={toggle}
        aria-label={expanded ? "Collapse sidebar" : "Expand sidebar"}
        hint={expanded ? "Collapse sidebar" : "Expand sidebar"}
        placement="right"
        className={`flex h-10 shrink-0 items-center rounded-lg text-foreground-muted hover:bg-background-hover ${expanded ? "w-full px-3" : "w-10 justify-center"}`}
      >
        {expanded ? <ChevronLeft size={17} aria-hidden="true" /> : <ChevronRight size={17} aria-hidden="true" />}
      </HintButton>
    </motion.nav>
  );
}

// The link to the community chat, in the three places that offer it: under
// the changelog, above the feedback form and in the Settings view's
// Community card. It opens in the system browser.

import { ArrowRight, MessagesSquare } from "lucide-react";
import { COMMUNITY_INVITE_URL, COMMUNITY_NAME } from "../../lib/links";

export type CommunityLinkPlace = "changelog" | "feedback" | "settings";

const TEXTS: Record<CommunityLinkPlace, { label: string; title: string; detail: string | null }> = {
  changelog: {
    label: `Discuss releases in ${COMMUNITY_NAME}`,
    title: "Discuss this release in Discord",
    detail: null,
  },
  feedback: {
    label: `Join ${COMMUNITY_NAME} on Discord`,
    title: "Or chat with us in Discord",
    detail: "Faster for anything that needs back-and-forth",
  },
  settings: {
    label: `Join ${COMMUNITY_NAME} on Discord`,
    title: "Join the Tindlewick Discord",
    detail: "Ask questions, report bugs, share what you built",
  },
};

/** The chat service's mark. */
export function ChatLogo({ className = "h-5 w-5" }: { className?: string }) {
  return <MessagesSquare aria-hidden="true" className={`${className} text-[#5865F2]`} />;
}

export function CommunityLink({ place }: { place: CommunityLinkPlace }) {
  const { label, title, detail } = TEXTS[place];
  if (place === "changelog") {
    return (
      <a
        href={COMMUNITY_INVITE_URL}
        target="_blank"
        rel="noopener noreferrer"
        aria-label={label}
        className="inline-flex items-center gap-2 text-sm text-foreground-secondary hover:text-foreground"
      >
        <ChatLogo className="h-4 w-4" />
        <span>{title}</span>
        <span aria-hidden="true">→</span>
      </a>
    );
  }
  return (
    <a
      href={COMMUNITY_INVITE_URL}
      target="_blank"
      rel="noopener noreferrer"
      aria-label={label}
      className="surface surface-hover flex w-full items-center gap-3 rounded-lg p-3 text-left"
    >
      <ChatLogo />
      <span className="min-w-0 flex-1">
        <span className="block text-sm font-medium text-foreground">{title}</span>
        {detail !== null && <span className="block text-xs text-foreground-muted">{detail}</span>}
      </span>
      <ArrowRight aria-hidden="true" className="h-4 w-4 shrink-0 text-foreground-muted" />
    </a>
  );
}

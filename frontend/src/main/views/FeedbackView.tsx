// The "feedback" view: a form sent to the maker's backend, and the community
// chat for anything that needs back-and-forth. While streamer mode is on the
// account's address and name are shown masked and cannot be edited; what is
// sent stays the real values. An address the form does not have from the
// account (none is known after a restart) can still be typed in streamer
// mode, its characters hidden as they are typed. A reply that says the
// backend did not take the feedback is shown as the failure it is, with
// every field kept.

import { LoaderCircle, Send } from "lucide-react";
import { useState, type FormEvent } from "react";
import * as api from "../../lib/api";
import { errorText } from "../../lib/errors";
import { useAccountStore } from "../../lib/stores/accountStore";
import { maskEmail, maskName, useStreamerModeOn } from "../../lib/streamerMode";
import { CommunityLink } from "../community/CommunityLink";
import { ThemedSelect } from "../components/ThemedSelect";

export const FEEDBACK_CATEGORIES = [
  { value: "bug", label: "Bug report" },
  { value: "feature", label: "Feature request" },
  { value: "general", label: "General feedback" },
] as const;

export type FeedbackCategory = (typeof FEEDBACK_CATEGORIES)[number]["value"];

export const FEEDBACK_SENT = "Feedback submitted successfully. Thank you!";
export const FEEDBACK_REFUSED = "Couldn't send feedback";

/** A well-formed address, for the hidden field that cannot be an e-mail field. */
const EMAIL_PATTERN = "\\s*[^@\\s]+@[^@\\s]+\\.[^@\\s]+\\s*";

const field =
  "w-full rounded-lg border border-border bg-background-secondary px-3 py-2 text-sm text-foreground placeholder:text-foreground-faint focus:border-border-focus focus:outline-none read-only:text-foreground-secondary";
const label = "mb-1 block text-xs font-medium text-foreground-secondary";

export function FeedbackView() {
  const accountEmail = useAccountStore((s) => s.email);
  const accountName = useAccountStore((s) => s.displayName);
  const masked = useStreamerModeOn();
  const [category, setCategory] = useState<FeedbackCategory>("bug");
  const [subject, setSubject] = useState("");
  const [description, setDescription] = useState("");
  const [email, setEmail] = useState(() => accountEmail ?? "");
  const [name, setName] = useState(() => accountName ?? "");
  const [submitting, setSubmitting] = useState(false);
  const [success, setSuccess] = useState(false);
  const [error, setError] = useState<string | null>(null);

  // Shown masked as a fixed text only when it is the account's own address.
  const lockedEmail = masked && accountEmail !== null && email === accountEmail;
  const incomplete = email.trim() === "" || subject.trim() === "" || description.trim() === "";

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (incomplete || submitting) return;
    setSubmitting(true);
    setError(null);
    setSuccess(false);
    try {
      const reply = await api.submitBetaFeedback(
        email.trim(),
        name.trim(),
        category,
        subject.trim(),
        description.trim(),
      );
      if (reply && reply.success === false) {
        setError(reply.error || FEEDBACK_REFUSED);
      } else {
        setSuccess(true);
        setSubject("");
        setDescription("");
      }
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setSubmitting(false);
    }
  };

  return (
    <section aria-label="Feedback" className="mx-auto flex max-w-2xl flex-col gap-5 p-6">
      <header>
        <h1 className="text-2xl font-semibold text-foreground">Send feedback</h1>
        <p className="mt-1 text-sm text-foreground-secondary">
          Report bugs, request features, or share your thoughts. Your feedback is submitted using your beta email.
        </p>
      </header>

      <CommunityLink place="feedback" />

      <form onSubmit={submit} className="flex flex-col gap-4">
        <div className="grid grid-cols-2 gap-3">
          <div>
            <label htmlFor="feedback-email" className={label}>
              Email
            </label>
            {lockedEmail ? (
              <input id="feedback-email" type="text" readOnly value={maskEmail(email, true)} className={field} />
            ) : masked ? (
              <input
                id="feedback-email"
                type="password"
                required
                autoComplete="off"
                pattern={EMAIL_PATTERN}
                title="An e-mail address, such as name@example.com"
                value={email}
                onChange={(e) => setEmail(e.target.value)}
                className={field}
              />
            ) : (
              <input
                id="feedback-email"
                type="email"
                required
                autoComplete="email"
                value={email}
                onChange={(e) => setEmail(e.target.value)}
                className={field}
              />
            )}
          </div>
          <div>
            <label htmlFor="feedback-name" className={label}>
              Name
            </label>
            {masked ? (
              <input id="feedback-name" type="text" readOnly value={maskName(name, true)} className={field} />
            ) : (
              <input
                id="feedback-name"
                type="text"
                autoComplete="name"
                value={name}
                onChange={(e) => setName(e.target.value)}
                className={field}
              />
            )}
          </div>
        </div>

        <div>
          <label htmlFor="feedback-category" className={label}>
            Category
          </label>
          <ThemedSelect
            id="feedback-category"
            value={category}
            onChange={(e) => setCategory(e.target.value as FeedbackCategory)}
          >
            {FEEDBACK_CATEGORIES.map((c) => (
              <option key={c.value} value={c.value}>
                {c.label}
              </option>
            ))}
          </ThemedSelect>
        </div>

        <div>
          <label htmlFor="feedback-subject" className={label}>
            Subject
          </label>
          <input
            id="feedback-subject"
            type="text"
            required
            placeholder="Brief summary of your feedback"
            value={subject}
            onChange={(e) => setSubject(e.target.value)}
            className={field}
          />
        </div>

        <div>
          <label htmlFor="feedback-description" className={label}>
            Description
          </label>
          <textarea
            id="feedback-description"
            required
            rows={5}
            placeholder="Describe the issue, feature, or feedback in detail…"
            value={description}
            onChange={(e) => setDescription(e.target.value)}
            className={`${field} resize-y`}
          />
        </div>

        {error !== null && (
          <p role="alert" className="rounded-lg border border-destructive/30 bg-destructive/10 px-3 py-2 text-sm text-destructive">
            {error}
          </p>
        )}
        {success && error === null && (
          <p role="status" className="rounded-lg border border-success/30 bg-success/10 px-3 py-2 text-sm text-success">
            {FEEDBACK_SENT}
          </p>
        )}

        <button
          type="submit"
          disabled={submitting || incomplete}
          className="flex items-center justify-center gap-2 self-start rounded-lg bg-primary px-4 py-2 text-sm font-medium text-primary-foreground hover:bg-primary-hover disabled:cursor-not-allowed disabled:opacity-50"
        >
          {submitting ? (
            <>
              <LoaderCircle aria-hidden="true" className="h-4 w-4 animate-spin" />
              Submitting…
            </>
          ) : (
            <>
              <Send aria-hidden="true" className="h-4 w-4" />
              Submit feedback
            </>
          )}
        </button>
      </form>
    </section>
  );
}

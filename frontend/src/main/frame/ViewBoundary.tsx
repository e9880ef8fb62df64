// The error boundary around the active view. A view that throws while it
// renders (data it cannot show, a fault of its own) is replaced by a notice
// in the view's place; the frame around it (sidebar, banners, status bar)
// and every other view work on. The frame mounts one boundary per visit of a
// view, so leaving and coming back tries the view afresh, as does "Try again".

import { TriangleAlert } from "lucide-react";
import { Component, type ErrorInfo, type ReactNode } from "react";

interface ViewBoundaryProps {
  /** the view's id, for the log */
  view: string;
  children: ReactNode;
}

interface ViewBoundaryState {
  error: Error | null;
}

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : "";
}

export class ViewBoundary extends Component<ViewBoundaryProps, ViewBoundaryState> {
  state: ViewBoundaryState = { error: null };

  static getDerivedStateFromError(error: unknown): ViewBoundaryState {
    return { error: error instanceof Error ? error : new Error(messageOf(error)) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error(`[App] The ${this.props.view} view failed:`, error, info.componentStack ?? "");
  }

  render() {
    const { error } = this.state;
    if (error === null) return this.props.children;
    return (
      <div role="alert" className="mx-auto flex max-w-md flex-col items-center gap-3 px-6 pt-16 text-center">
        <TriangleAlert size={28} aria-hidden="true" className="text-warning" />
        <h2 className="text-base font-semibold">This view could not be shown</h2>
        <p className="text-sm text-foreground-secondary">The other views and Settings still work.</p>
        {error.message !== "" && (
          <div className="max-w-full rounded-md bg-background-tertiary px-2 py-1">
            <p title={error.message} className="line-clamp-3 font-mono text-xs break-words text-foreground-muted">
              {error.message}
            </p>
          </div>
        )}
        <button
          type="button"
          onClick={() => this.setState({ error: null })}
          className="rounded-lg border border-border px-3 py-1.5 text-sm font-medium hover:bg-background-hover"
        >
          Try again
        </button>
      </div>
    );
  }
}

import { StrictMode, useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { invoke, listen } from "../shared/bridge";
import "../styles.css";

interface DictationResult {
  text?: string;
  processed_text?: string | null;
}

// The main window until its frame and views arrive: the version from the
// shell and the last dictation's text, as text.
function App() {
  const [version, setVersion] = useState<string | null>(null);
  const [versionError, setVersionError] = useState<string | null>(null);
  const [lastText, setLastText] = useState<string | null>(null);

  useEffect(() => {
    invoke<string>("plugin:app|version").then(setVersion, (error) => setVersionError(String(error)));
  }, []);

  useEffect(() => {
    let unlisten: (() => void) | undefined;
    let gone = false;
    listen<DictationResult>("pipeline-complete", ({ payload }) => {
      setLastText(payload?.processed_text || payload?.text || "");
    }).then((stop) => (gone ? stop() : (unlisten = stop)));
    return () => {
      gone = true;
      unlisten?.();
    };
  }, []);

  return (
    <main className="flex h-screen items-center justify-center bg-background p-6 text-foreground">
      <section className="surface w-full max-w-md rounded-lg p-6">
        <h1 className="text-xl font-semibold">Tindlewick</h1>
        <p id="version" className="mt-1 text-sm text-foreground-secondary">
          {version !== null ? `Version ${version}` : (versionError ?? "…")}
        </p>
        <p className="mt-6 text-xs uppercase tracking-wide text-foreground-muted">Last dictation</p>
        <p id="last-dictation" className="mt-1 whitespace-pre-wrap break-words">
          {lastText ?? "Nothing dictated yet."}
        </p>
      </section>
    </main>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);

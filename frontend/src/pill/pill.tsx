import { StrictMode, useEffect, useState, type MouseEvent } from "react";
import { createRoot } from "react-dom/client";
import { invoke, listen } from "../shared/bridge";
import "../styles.css";

const STATES: Record<string, string> = {
  "recording-started": "Recording",
  transcribing: "Transcribing",
  "processing-started": "Processing",
  "pipeline-complete": "Ready",
  "pipeline-error": "Ready",
  "pipeline-aborted": "Ready",
};

// The pill until its own page arrives: a capsule with the dictation state
// and the hotkey; a press drags it, a right click asks for its menu.
function Pill() {
  const [state, setState] = useState("Ready");
  const [hotkey, setHotkey] = useState("");

  useEffect(() => {
    invoke<string>("get_hotkey").then(setHotkey, () => setHotkey(""));
    const stops: (() => void)[] = [];
    let gone = false;
    for (const [event, text] of Object.entries(STATES)) {
      listen(event, () => setState(text)).then((stop) => (gone ? stop() : stops.push(stop)));
    }
    return () => {
      gone = true;
      stops.forEach((stop) => stop());
    };
  }, []);

  const onMouseDown = (event: MouseEvent) => {
    if (event.button === 0) invoke("plugin:window|start_dragging").catch(() => {});
  };
  const onContextMenu = (event: MouseEvent) => {
    event.preventDefault();
    invoke("pill_context_menu").catch(() => {});
  };

  return (
    <div className="pt-2 pl-[30px]">
      <div
        id="pill-body"
        onMouseDown={onMouseDown}
        onContextMenu={onContextMenu}
        className="flex h-8 w-60 cursor-grab select-none items-center justify-between rounded-full border border-border bg-background/90 px-4 text-xs text-foreground"
      >
        <span id="pill-state">{state}</span>
        <span id="pill-hotkey" className="text-foreground-muted">
          {hotkey}
        </span>
      </div>
    </div>
  );
}

createRoot(document.getElementById("pill-root")!).render(
  <StrictMode>
    <Pill />
  </StrictMode>,
);

import { StrictMode, useLayoutEffect } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { applyTheme, storedTheme } from "./frame/theme";
import { animateWithoutWebAnimations } from "../shared/webAnimations";
import "../styles.css";

// The moment this module starts, its imports evaluated: frontend_bench reads
// it to tell loading and evaluating the scripts from rendering.
performance.mark("tw:main-module");

// Before the first paint, so a light theme never flashes dark.
applyTheme(storedTheme());
animateWithoutWebAnimations();

/** Marks React's first commit of the frame, for frontend_bench. */
function FirstRenderMark() {
  useLayoutEffect(() => {
    if (performance.getEntriesByName("tw:first-render").length === 0) performance.mark("tw:first-render");
  }, []);
  return null;
}

// The root element holds the page's own copy of the loading tile (index.html),
// painted before this module ran; the first render puts the same tile in its
// place.
createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
    <FirstRenderMark />
  </StrictMode>,
);

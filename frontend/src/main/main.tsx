import { StrictMode } from "react";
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

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);

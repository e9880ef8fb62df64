import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { animateWithoutWebAnimations } from "../shared/webAnimations";
import { PillPage, readPillVariant } from "./PillPage";
import "../styles.css";

animateWithoutWebAnimations();

// The variant is chosen once, at load.
createRoot(document.getElementById("pill-root")!).render(
  <StrictMode>
    <PillPage variant={readPillVariant()} />
  </StrictMode>,
);

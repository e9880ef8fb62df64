import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../styles.css";

function Pill() {
  return <div className="h-8 rounded-full bg-background/90" />;
}

createRoot(document.getElementById("pill-root")!).render(
  <StrictMode>
    <Pill />
  </StrictMode>,
);

import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../styles.css";

function App() {
  return <main className="p-6 text-foreground">Tindlewick</main>;
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);

import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import App from "./App.tsx";
import { updater } from "./platform/updater.ts";
import "./index.css";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App updater={updater} />
  </StrictMode>,
);

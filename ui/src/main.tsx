import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { Root } from "./components/Root";
import { appStore } from "./store/appStore";
import "./styles/index.css";

const container = document.getElementById("root");
if (container === null) throw new Error("Missing #root element");

// The window's data is asked for before the first render rather than from the root's first
// effect: the core answers while React renders the boot screen. The root's own call joins this one.
void appStore.getState().initialize();

createRoot(container).render(
  <StrictMode>
    <Root />
  </StrictMode>,
);

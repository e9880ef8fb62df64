// The main window's theme: dark unless "light" was stored. The page starts
// with the class "dark" on its root element; the light theme swaps it for
// "light", whose tokens override the dark ones.

import { STORAGE_KEYS, readStorage, writeStorage } from "../../shared/webStorage";
import type { Theme } from "../viewIds";

export function storedTheme(read: (key: string) => string | null = readStorage): Theme {
  return read(STORAGE_KEYS.theme) === "light" ? "light" : "dark";
}

/** Sets the root element's class for `theme`. */
export function applyTheme(theme: Theme, root: HTMLElement = document.documentElement): void {
  root.classList.toggle("light", theme === "light");
  root.classList.toggle("dark", theme === "dark");
}

/** Applies and stores `theme`. */
export function saveTheme(theme: Theme): void {
  applyTheme(theme);
  writeStorage(STORAGE_KEYS.theme, theme);
}

/** The theme the page shows now, read from the root element's class. */
export function currentTheme(root: HTMLElement = document.documentElement): Theme {
  return root.classList.contains("light") ? "light" : "dark";
}

// The logo images. Imported so the bundler emits them as files
// (assets/logo-<hash>.png, assets/logo-icon-trimmed-<hash>.png): the page
// policy allows no data: images. Drawn by scripts/make-logo.mjs.

import logoPng from "./assets/logo.png";
import logoIconTrimmedPng from "./assets/logo-icon-trimmed.png";

/** The 1024 x 1024 logo. */
export const logoUrl: string = logoPng;

/** The trimmed 270 x 159 logo icon (title bar, About, pill). */
export const logoIconUrl: string = logoIconTrimmedPng;

// The stored theme, set on the root element before the page's first paint
// (the page paints its loading tile before the main module runs).
try {
  if (localStorage.getItem("tindlewick-theme") === "light") document.documentElement.className = "light";
} catch {}

/*
 * Holds the built-in pages as string constants and finds them by path. A lookup tries the exact
 * path, then two derived ones, then falls back to the index page, so a caller gets a page for any
 * path. The script hash is taken from the same constant that is served, so the two cannot drift
 * apart.
 */
#include "shell/embedded_pages.h"

#include <array>

#include "core/logging.h"
#include "shell/page_policy.h"

namespace tindlewick::shell {
namespace {

// The status script finds these elements by id, so an id renamed here must be renamed there too.
// Loading it with defer lets the elements exist before it runs.
constexpr std::string_view kIndexHtml = R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Tindlewick</title>
<link rel="stylesheet" href="/assets/status.css">
<script src="/assets/status.js" defer></script>
</head>
<body>
<main>
<h1>Tindlewick</h1>
<dl>
<dt>Status</dt><dd id="status">Starting…</dd>
<dt>Hotkey</dt><dd id="hotkey">–</dd>
<dt>Model</dt><dd id="model">–</dd>
<dt>Last transcript</dt><dd id="transcript">Nothing dictated yet.</dd>
<dt>Notice</dt><dd id="notice"></dd>
</dl>
</main>
</body>
</html>
)html";

// The nonce placeholder is part of the constant, and resolve_page returns it unreplaced.
constexpr std::string_view kPillHtml = R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Tindlewick pill</title>
<style nonce="__TW_STYLE_NONCE__">html,body{margin:0;background:transparent;overflow:hidden}</style>
</head>
<body></body>
</html>
)html";

// pre-wrap keeps the line breaks of a transcript, and break-word stops a long word from widening
// its column.
constexpr std::string_view kStatusCss = R"css(
body { font: 14px/1.5 system-ui, sans-serif; margin: 0; background: #15161a; color: #e8e8ec; }
main { max-width: 640px; margin: 40px auto; padding: 0 24px; }
h1 { font-size: 22px; font-weight: 600; }
dl { display: grid; grid-template-columns: 140px 1fr; gap: 8px 16px; }
dt { color: #9a9aa6; }
dd { margin: 0; white-space: pre-wrap; word-break: break-word; }
)css";

// Without the bridge object the script reports that and stops. The hotkey and the model are
// fetched in separate try blocks, so a failure of one still lets the other show. The two error
// events have two listeners each: one sets the status back to Ready, the other fills in the
// notice.
constexpr std::string_view kStatusJs = R"js('use strict';
(() => {
  const tw = window.__TINDLEWICK__;
  const show = (id, text) => { document.getElementById(id).textContent = text; };
  if (!tw) { show('status', 'The native bridge is not available.'); return; }
  const refresh = async () => {
    try { show('hotkey', await tw.invoke('get_hotkey', {})); } catch (e) { show('hotkey', String(e)); }
    try { show('model', (await tw.invoke('get_current_model', {})) ?? 'No model downloaded'); } catch (e) { show('model', String(e)); }
  };
  const states = {
    'recording-started': 'Recording…', 'transcribing': 'Transcribing…', 'processing-started': 'Rewriting…',
    'pipeline-aborted': 'Ready', 'recording-error': 'Ready', 'pipeline-error': 'Ready',
  };
  for (const [event, text] of Object.entries(states)) tw.listen(event, () => show('status', text));
  tw.listen('pipeline-complete', (e) => {
    show('status', 'Ready');
    const r = e.payload || {};
    show('transcript', r.processed_text || r.text || '');
  });
  for (const event of ['pipeline-error', 'recording-error', 'hotkey-registration-failed', 'model-migration-failed',
                       'deep-link-claim-error', 'paste-focus-lost', 'paste-target-gone', 'dictation-empty-result'])
    tw.listen(event, (e) => show('notice', `${event}: ${typeof e.payload === 'string' ? e.payload : JSON.stringify(e.payload)}`));
  tw.listen('model-download-complete', refresh);
  tw.listen('deep-link-claim-success', () => show('notice', 'Account linked.'));
  refresh().then(() => show('status', 'Ready'));
})();
)js";

// /index.html must stay in this table, since the last fallback of resolve_page dereferences its
// entry unchecked.
constexpr std::array<EmbeddedPage, 4> kPages{{
    {"/index.html", "text/html", kIndexHtml},
    {"/pill.html", "text/html", kPillHtml},
    {"/assets/status.css", "text/css", kStatusCss},
    {"/assets/status.js", "text/javascript", kStatusJs},
}};

const EmbeddedPage* find(std::string_view path) {
  for (const auto& page : kPages)
    if (page.path == path) return &page;
  return nullptr;
}

}  // namespace

// "/pill" is found at the second step as "/pill.html". "/" fails as "/.html" and is found at the
// third as "/index.html". The returned reference is to static data and stays valid.
const EmbeddedPage& resolve_page(std::string_view path) {
  if (const auto* page = find(path)) return *page;
  const std::string text(path);
  if (const auto* page = find(text + ".html")) return *page;
  // One trailing slash is dropped first, otherwise "/" would become "//index.html" and match
  // nothing.
  const std::string below = (text.ends_with("/") ? text.substr(0, text.size() - 1) : text) + "/index.html";
  if (const auto* page = find(below)) return *page;
  static auto& log = logging::logger("tindlewick_lib::shell");
  log.debug("Asset `{}` not found; fallback to index.html", path);
  return *find("/index.html");
}

const std::vector<std::string>& page_script_hashes() {
  static const std::vector<std::string> hashes{script_hash_source(kStatusJs)};
  return hashes;
}

}  // namespace tindlewick::shell

#!/usr/bin/env bash
# Start-up time and idle memory of the real program.
#   scripts/test-session.sh bench/shell/startup_memory.sh build/tindlewick [--silent]
# Prints the milliseconds from process start to the set-up hook done with the
# hotkeys registered (the program's own "[Setup] Start-up done" line, with the
# milestones before it: display open, platform services ready, main window
# created), and after 10 s idle the resident memory (RSS and PSS) of the
# program and every process it started (WebKit's web and network processes),
# each and summed.
#
#   scripts/test-session.sh bench/shell/startup_memory.sh --matrix PROGRAM...
# Idle memory of each program (for instance a build from before a change and
# one from after it) with the pill only ("--silent") and with the main window
# shown, each with the pages sharing one web process and with a web process
# per page (TINDLEWICK_SEPARATE_WEB_PROCESSES; builds without a web pill
# ignore it): the summed PSS of every process of the program, one line per
# run, and the per-process figures above each line.
set -euo pipefail

# One run: program, then its arguments. Prints the milestones, the processes
# and the totals.
measure() {
  local program home pid
  program=$(realpath "$1")
  shift
  home=$(mktemp -d)
  mkdir -m 700 "$home/run"
  HOME=$home XDG_RUNTIME_DIR=$home/run XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config \
    XDG_CACHE_HOME=$home/cache "$program" "$@" >"$home/app.log" 2>&1 &
  pid=$!
  for _ in $(seq 1 600); do
    grep -q '\[Setup\] Start-up done' "$home/app.log" && break
    sleep 0.05
  done
  # The milestones on the way, then the figure itself.
  sed -n 's/.*\[Setup\] Display open \([0-9]*\) ms.*/display_open_ms: \1/p
s/.*\[Setup\] Platform services ready \([0-9]*\) ms.*/platform_ready_ms: \1/p
s/.*\[Setup\] Main window created \([0-9]*\) ms.*/main_window_ms: \1/p' "$home/app.log"
  grep -o 'Start-up done [0-9]* ms' "$home/app.log" | sed 's/Start-up done /startup_to_hotkeys_ms: /; s/ ms$//'
  sleep 10

  local total_rss=0 total_pss=0 processes=0 p name rss pss
  for p in $(tree "$pid"); do
    [[ -r /proc/$p/smaps_rollup ]] || continue
    name=$(tr -d '\0' </proc/"$p"/comm)
    rss=$(awk '/^Rss:/ {print $2}' /proc/"$p"/smaps_rollup)
    pss=$(awk '/^Pss:/ {print $2}' /proc/"$p"/smaps_rollup)
    printf '%-22s rss %6d KiB  pss %6d KiB\n' "$name" "$rss" "$pss"
    total_rss=$((total_rss + rss))
    total_pss=$((total_pss + pss))
    processes=$((processes + 1))
  done
  awk -v n="$processes" -v rss="$total_rss" -v pss="$total_pss" \
    'BEGIN { printf "processes: %d\ntotal_rss_mb: %.1f\ntotal_pss_mb: %.1f\n", n, rss / 1024, pss / 1024 }'
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$home"
}

tree() {
  echo "$1"
  for child in $(pgrep -P "$1" || true); do tree "$child"; done
}

if [[ "${1:-}" != --matrix ]]; then
  measure "$@"
  exit 0
fi

shift
printf '%-40s %-12s %-9s %9s %13s\n' program window pages processes total_pss_mb >"${TMPDIR:-/tmp}/tw-memory-matrix.$$"
for program in "$@"; do
  for window in pill-only main-shown; do
    args=()
    [[ $window == pill-only ]] && args=(--silent)
    for pages in shared separate; do
      echo "== $program, $window, $pages web process"
      if [[ $pages == separate ]]; then
        out=$(TINDLEWICK_SEPARATE_WEB_PROCESSES=1 measure "$program" "${args[@]}")
      else
        out=$(measure "$program" "${args[@]}")
      fi
      echo "$out"
      printf '%-40s %-12s %-9s %9s %13s\n' "$program" "$window" "$pages" \
        "$(sed -n 's/^processes: //p' <<<"$out")" "$(sed -n 's/^total_pss_mb: //p' <<<"$out")" \
        >>"${TMPDIR:-/tmp}/tw-memory-matrix.$$"
    done
  done
done
echo "== idle memory, every process of the program"
cat "${TMPDIR:-/tmp}/tw-memory-matrix.$$"
rm -f "${TMPDIR:-/tmp}/tw-memory-matrix.$$"

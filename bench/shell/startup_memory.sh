#!/usr/bin/env bash
# Start-up time and idle memory of the real program.
#   scripts/test-session.sh bench/shell/startup_memory.sh build/tindlewick [--silent]
# Prints the milliseconds from process start to the set-up hook done with the
# hotkeys registered (the program's own "[Setup] Start-up done" line, with the
# milestones before it: display open, platform services ready, main window
# created), and after 10 s idle the resident memory (RSS and PSS) of the
# program and every process it started (WebKit's web and network processes),
# each and summed.
set -euo pipefail
program=$(realpath "$1")
shift
home=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$home"' EXIT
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

tree() {
  echo "$1"
  for child in $(pgrep -P "$1" || true); do tree "$child"; done
}
total_rss=0
total_pss=0
for p in $(tree "$pid"); do
  [[ -r /proc/$p/smaps_rollup ]] || continue
  name=$(tr -d '\0' </proc/"$p"/comm)
  rss=$(awk '/^Rss:/ {print $2}' /proc/"$p"/smaps_rollup)
  pss=$(awk '/^Pss:/ {print $2}' /proc/"$p"/smaps_rollup)
  printf '%-22s rss %6d KiB  pss %6d KiB\n' "$name" "$rss" "$pss"
  total_rss=$((total_rss + rss))
  total_pss=$((total_pss + pss))
done
printf 'total_rss_mb: %d\ntotal_pss_mb: %d\n' $((total_rss / 1024)) $((total_pss / 1024))

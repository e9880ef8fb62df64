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
#   scripts/test-session.sh bench/shell/startup_memory.sh --bench BUILD_DIR [PROGRAM] [RUNS]
# The figures start-up is judged by, each beside its floor measured in the
# same run, medians of RUNS (default 7) interleaved runs: the milliseconds
# from the process's start (fork and exec, so the loading before main counts)
# to the hotkeys registered, of the program (default BUILD_DIR/tindlewick)
# and of the floor programs (BUILD_DIR/bench/shell/startup_floor_*: GTK only,
# and GTK with WebKitGTK linked, each opening the display and grabbing one
# key), the ratio to the GTK-only floor, the machine's load; then the idle
# memory (PSS summed over every process, after 10 s) of the program with the
# pill only ("--silent") and with the main window shown, beside a minimal
# GTK+WebKitGTK program showing a blank page (medians of 3 runs) with the
# program's own environment defaults (startup_floor_page); then the main
# window's first paint beside a blank page's (first_paint_figures), and the
# memory a minute after the last of 50 dictations beside a blank page sampled
# in the same minute (memory_after_dictations). FIGURES=startup,memory,paint,
# dictations picks sections (default: all).
#
# The --bench run ends with the processor time of the program at rest (see
# idle_cpu below), which also runs alone:
#   scripts/test-session.sh bench/shell/startup_memory.sh --cpu BUILD_DIR [PROGRAM] [RUNS]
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

# A home for runs of the program that are to be alike: made once, with the
# settings the first start writes.
warm_home() {
  local home
  home=$(mktemp -d)
  mkdir -m 700 "$home/run"
  echo "$home"
}

in_home() {
  local home=$1
  shift
  HOME=$home XDG_RUNTIME_DIR=$home/run XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config \
    XDG_CACHE_HOME=$home/cache "$@"
}

median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) { print "nan"; exit }
    if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Summed PSS in MB of a process and everything it started; each process's
# own figure goes to stderr.
pss_of_tree() {
  local total=0 p pss
  for p in $(tree "$1"); do
    [[ -r /proc/$p/smaps_rollup ]] || continue
    pss=$(awk '/^Pss:/ {print $2}' /proc/"$p"/smaps_rollup)
    printf '  %-22s pss %6d KiB\n' "$(tr -d '\0' </proc/"$p"/comm)" "$pss" >&2
    total=$((total + pss))
  done
  awk -v pss="$total" 'BEGIN { printf "%.1f\n", pss / 1024 }'
}

# Starts a program with the timer kept running, waits 10 s, prints its
# summed PSS and stops it.
idle_pss() {
  local timer=$1 home=$2 marker=$3
  shift 3
  local started pid
  started=$(in_home "$home" "$timer" --keep "$marker" -- "$@") || { echo nan; return; }
  pid=${started#* }
  sleep 10
  pss_of_tree "$pid"
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null || true
}

# The main window's first paint (frontend_bench, medians of interleaved
# runs, a fresh web process each) beside a blank page's, both with the
# program's own environment defaults.
first_paint_figures() {
  local build=$1
  echo "== first paint of the main window, beside a blank page's"
  "$build/bench/shell/frontend_bench" --benchmark_filter='^$' 2>/dev/null |
    sed -n '/^first paint, ms/,$p' | grep -v '^show_to_first_paint_ms:'
  echo "load: $(uptime | sed 's/.*load average: //')"
}

# Total PSS of the program at the start (main window on the Record view,
# engine loaded) and a minute after the last of 50 dictations (half with live
# typing; soak_bench --idle-after 60), beside a blank page (startup_floor_page)
# kept running through the same run and sampled in that last minute.
memory_after_dictations() {
  local build=$1 timer=$2 floor_page=$3 home started floor_pid out
  echo "== memory a minute after the last of 50 dictations, beside a blank page"
  home=$(warm_home)
  started=$(in_home "$home" "$timer" --keep 'Floor ready' -- "$floor_page" --page) || started="nan 0"
  floor_pid=${started#* }
  out=$(mktemp)
  "$build/bench/shell/soak_bench" --dictations 50 --block 25 --sample-every 25 --idle-after 60 >"$out" 2>&1 || true
  local page=nan
  [[ $floor_pid != 0 ]] && page=$(pss_of_tree "$floor_pid" 2>/dev/null)
  sed -n '/^  *done /,/^$/p; /^total pss at the start/p; /^dictations:/p' "$out"
  sed -n 's/^total_pss_start_mb: /pss_at_start_mb: /p; s/^total_pss_idle_after_mb: /pss_minute_after_last_dictation_mb: /p' "$out"
  echo "floor_blank_page_pss_mb: $page"
  local start idle
  start=$(sed -n 's/^total_pss_start_mb: //p' "$out")
  idle=$(sed -n 's/^total_pss_idle_after_mb: //p' "$out")
  if [[ -n $start && -n $idle ]]; then
    awk -v s="$start" -v i="$idle" -v p="$page" 'BEGIN { printf "pss_growth_a_minute_after_mb: %+.1f (goal: at most +30)\n", i - s;
      if (p + 0 > 0) printf "ratio_to_blank_page: %.2f\n", i / p }'
  else
    echo "soak_bench gave no figures:"; tail -20 "$out"
  fi
  [[ $floor_pid != 0 ]] && kill "$floor_pid" 2>/dev/null || true
  rm -rf "$home" "$out"
  echo "load: $(uptime | sed 's/.*load average: //')"
}

wants() { [[ ",${FIGURES:-startup,memory,paint,dictations}," == *",$1,"* ]]; }

bench() {
  local build program runs timer floor_gtk floor_webkit floor_page
  build=$(realpath "$1")
  program=$(realpath "${2:-$build/tindlewick}")
  runs=${3:-7}
  timer=$build/bench/shell/startup_timer
  floor_gtk=$build/bench/shell/startup_floor_gtk
  floor_webkit=$build/bench/shell/startup_floor_webkit
  # The blank page the idle memory is set beside, with the program's own
  # environment defaults (the JavaScript interpreter and heap, no GL).
  floor_page=$build/bench/shell/startup_floor_page
  # The program's line at the hotkeys; builds from before that line existed
  # are timed to the end of their set-up, which came right after the hotkeys.
  local marker='[Setup] Hotkeys registered|[Setup] Start-up done'
  local home floor_home work
  home=$(warm_home)
  floor_home=$(warm_home)
  work=$(mktemp -d)
  # One start to write the settings and warm the page cache, not counted.
  in_home "$home" "$timer" "$marker" -- "$program" --silent >/dev/null || true
  if wants startup; then
  echo "== start-up: $program, $runs runs; load before: $(uptime | sed 's/.*load average: //')"
  "$timer" 'Floor ready' -- "$floor_webkit" >/dev/null || true
  for i in $(seq 1 "$runs"); do
    "$timer" 'Floor ready' -- "$floor_gtk" >>"$work/gtk" || true
    "$timer" 'Floor ready' -- "$floor_webkit" >>"$work/webkit" || true
    in_home "$home" "$timer" "$marker" -- "$program" --silent >>"$work/program" || true
    echo "run $i: gtk $(tail -1 "$work/gtk") ms, gtk+webkit $(tail -1 "$work/webkit") ms," \
      "program $(tail -1 "$work/program") ms"
  done
  local gtk webkit app
  gtk=$(median <"$work/gtk")
  webkit=$(median <"$work/webkit")
  app=$(median <"$work/program")
  echo "floor_gtk_ms: $gtk"
  echo "floor_gtk_webkit_ms: $webkit"
  echo "hotkeys_registered_ms: $app"
  awk -v a="$app" -v g="$gtk" 'BEGIN { printf "ratio_to_gtk_floor: %.2f\n", a / g }'
  echo "load after: $(uptime | sed 's/.*load average: //')"
  fi

  if wants memory; then
  echo "== idle memory after 10 s, PSS of every process (median of 3)"
  local silent=() shown=() page=()
  for _ in $(seq 1 "${MEMORY_RUNS:-3}"); do
    silent+=("$(idle_pss "$timer" "$home" "$marker" "$program" --silent)")
    shown+=("$(idle_pss "$timer" "$home" "$marker" "$program")")
    page+=("$(idle_pss "$timer" "$floor_home" 'Floor ready' "$floor_page" --page)")
  done
  echo "pill_only_pss_mb: $(printf '%s\n' "${silent[@]}" | median)  (runs: ${silent[*]})"
  echo "main_shown_pss_mb: $(printf '%s\n' "${shown[@]}" | median)  (runs: ${shown[*]})"
  echo "floor_blank_page_pss_mb: $(printf '%s\n' "${page[@]}" | median)  (runs: ${page[*]})"
  echo "load: $(uptime | sed 's/.*load average: //')"
  fi

  if wants paint; then first_paint_figures "$build"; fi
  if wants dictations; then memory_after_dictations "$build" "$timer" "$floor_page"; fi
  rm -rf "$home" "$floor_home" "$work"
}

# Processor time, % of one core over 60 s summed over every process of the
# program, in each idle state (the pill in each idle style, hidden while
# idle, the main window on each view and Settings tab, with streamer mode
# off and on, hidden, minimized, covered, the first run waiting for a
# dictation), while recording and in the minute after a dictation, beside a blank
# WebKitGTK page in the same run: BUILD_DIR/bench/shell/idle_cpu_bench, RUNS
# runs (default 3) giving each state's median and range.
idle_cpu() {
  local build program runs args=()
  build=$(realpath "$1")
  program=${2:-}
  runs=${3:-3}
  [[ -n $program ]] && args=(--program "$(realpath "$program")")
  echo "== processor time at rest and while recording, % of one core (median of $runs, range)"
  "$build/bench/shell/idle_cpu_bench" --runs "$runs" "${args[@]}" 2>/dev/null
}

if [[ "${1:-}" == --bench ]]; then
  shift
  bench "$@"
  idle_cpu "$1" "${2:-}" "${CPU_RUNS:-3}"
  exit 0
fi

if [[ "${1:-}" == --cpu ]]; then
  shift
  idle_cpu "$@"
  exit 0
fi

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

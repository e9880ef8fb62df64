#!/usr/bin/env bash
# Runs a command beside the reference backend, as `./dev run` does when
# TINDLEWICK_BACKEND_URL is not set:
#
#   scripts/dev-backend.sh BACKEND_PROGRAM SITE_DIR COMMAND [ARGS...]
#
# starts BACKEND_PROGRAM on a free loopback port with SITE_DIR as its files
# folder (the changelog What's New shows), exports TINDLEWICK_BACKEND_URL with
# its address, runs COMMAND and stops the backend when COMMAND ends. SIGINT,
# SIGTERM and SIGHUP reach COMMAND as SIGTERM, which the program takes as
# Quit; the backend is stopped after COMMAND has ended, and also when this
# script is killed (it dies with its parent). Exits with COMMAND's status.
#
# The database lives in ${XDG_STATE_HOME:-~/.local/state}/tindlewick/, beside
# the backend's log: the account a trial links stays known to the next run
# (its token is in the desktop keyring, which every clone shares too).
set -euo pipefail

if (($# < 3)); then
  echo "usage: scripts/dev-backend.sh BACKEND_PROGRAM SITE_DIR COMMAND [ARGS...]" >&2
  exit 2
fi
backend_program=$1
site_dir=$2
shift 2

state_dir=${XDG_STATE_HOME:-${HOME:?}/.local/state}/tindlewick
mkdir -p "$state_dir"
database=$state_dir/dev-backend.sqlite3
log=$state_dir/dev-backend.log

backend=""
command_pid=""

stop_backend() {
  [[ -n "$backend" ]] || return 0
  kill -TERM "$backend" 2>/dev/null || true
  # It stops at once; a worker stuck on a request is not waited for long.
  for _ in {1..50}; do
    kill -0 "$backend" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$backend" 2>/dev/null || true
  wait "$backend" 2>/dev/null || true
  backend=""
}
trap stop_backend EXIT

# The backend prints "Listening on <origin>" on its standard output once it
# listens; the fifo carries that line here. It dies with this script
# (setpriv --pdeathsig), so even a killed `./dev run` leaves no server behind.
fifo=$(mktemp -u "${TMPDIR:-/tmp}/tindlewick-dev-backend.XXXXXX")
mkfifo -m 600 "$fifo"
setpriv --pdeathsig TERM "$backend_program" --host 127.0.0.1 --port 0 --db "$database" \
  --files "$site_dir" >"$fifo" 2>>"$log" &
backend=$!
exec {listening}<"$fifo"
rm -f "$fifo"
line=""
if ! read -r -t 30 -u "$listening" line || [[ "$line" != "Listening on "* ]]; then
  echo "dev: the reference backend did not start; its log: $log" >&2
  tail -n 5 "$log" >&2 || true
  exit 1
fi
export TINDLEWICK_BACKEND_URL=${line#Listening on }
echo "dev: reference backend at $TINDLEWICK_BACKEND_URL (log: $log)"

# The command runs in the background so that this script can pass the stop
# signals on: a signal arriving while a foreground child runs would wait for
# the child.
"$@" {listening}<&- &
command_pid=$!
interrupted=0
trap 'interrupted=1; kill -TERM "$command_pid" 2>/dev/null || true' INT TERM HUP
status=0
while :; do
  interrupted=0
  # -p names the process whose status the wait returns: none when a trapped
  # signal ended the wait early, and then the command is waited for again.
  # (Its status alone cannot tell: a command that cannot run ends with 127,
  # the same as a wait for a process already collected.)
  wait -p waited "$command_pid" && status=0 || status=$?
  [[ -z "${waited:-}" ]] && ((interrupted)) || break
done
stop_backend
exit "$status"

#!/usr/bin/env bash
# Runs a command inside a throwaway desktop session: a private HOME and runtime
# folder, an Xvfb display with the openbox window manager, a D-Bus session bus,
# and a gnome-keyring unlocked with a password made up for this run.
# Everything is torn down afterwards.
#
# All tests share the one display: those that need the keyboard focus, the
# clipboard or the key grabs hold the ctest resource lock "x11-desktop".
set -euo pipefail

session_root=$(mktemp -d /tmp/tindlewick-session-XXXXXX)
export HOME="$session_root/home"
export XDG_RUNTIME_DIR="$session_root/run"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_CACHE_HOME="$HOME/.cache"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"

xvfb_pid=""
wm_pid=""
cleanup() {
  [[ -n "$wm_pid" ]] && kill "$wm_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$session_root"
}
trap cleanup EXIT

if command -v Xvfb >/dev/null; then
  display_file="$session_root/display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [[ -s "$display_file" ]] && break
    sleep 0.05
  done
  export DISPLAY=":$(head -n1 "$display_file")"
  # A real window manager, so focus, activation and window hints behave as
  # on a desktop. Ready once it publishes its EWMH check window.
  if command -v openbox >/dev/null; then
    openbox --sm-disable >"$session_root/openbox.log" 2>&1 &
    wm_pid=$!
    for _ in $(seq 100); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
      sleep 0.05
    done
  fi
fi

export TINDLEWICK_TEST_SESSION=1
# whisper.cpp's OpenMP workers otherwise busy-wait between decodes, which
# starves the other test processes running beside them.
export OMP_WAIT_POLICY=passive
dbus-run-session -- bash -c '
  keyring_pid=""
  if command -v gnome-keyring-daemon >/dev/null; then
    keyring_env="$XDG_RUNTIME_DIR/keyring.env"
    head -c 24 /dev/urandom | base64 | tr -d "\n" |
      gnome-keyring-daemon --foreground --unlock --components=secrets >"$keyring_env" 2>/dev/null &
    keyring_pid=$!
    for _ in $(seq 100); do
      grep -q GNOME_KEYRING_CONTROL "$keyring_env" 2>/dev/null && break
      sleep 0.05
    done
    eval "$(sed "s/^/export /" "$keyring_env")"
    export TINDLEWICK_TEST_KEYRING=1
  fi
  # The StatusNotifierWatcher a desktop tray provides, so the tray icon can
  # register; the tray tests start the visible host (gtk-sni-tray-standalone)
  # themselves.
  watcher_pid=""
  if command -v status-notifier-watcher >/dev/null; then
    status-notifier-watcher >"$XDG_RUNTIME_DIR/status-notifier-watcher.log" 2>&1 &
    watcher_pid=$!
    for _ in $(seq 100); do
      dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.kde.StatusNotifierWatcher 2>/dev/null |
        grep -q "boolean true" && break
      sleep 0.05
    done
  fi
  # The accessibility bus and its registry, which every GTK program joins as
  # it starts (and which the tests that read windows as a screen reader does
  # use): started here, each once it answers, so that the first program of a
  # test does not carry their start-up in its own.
  a11y_bus=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress 2>/dev/null | tr -d " ")
  if [[ -n "$a11y_bus" ]]; then
    dbus-send --bus="$a11y_bus" --print-reply --dest=org.a11y.atspi.Registry /org/a11y/atspi/accessible/root \
      org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1 || true
  fi
  status=0
  "$@" || status=$?
  [[ -n "$watcher_pid" ]] && kill "$watcher_pid" 2>/dev/null
  [[ -n "$keyring_pid" ]] && kill "$keyring_pid" 2>/dev/null
  exit $status
' test-session "$@"

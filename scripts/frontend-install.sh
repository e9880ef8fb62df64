#!/usr/bin/env bash
# Installs the front end's packages (frontend/node_modules) from the committed
# lockfile with `npm ci`, which checks every package's integrity hash. Every
# build folder of a checkout shares the one node_modules, so the install is
# guarded by a lock and skipped while the stamp written after the last
# install matches the lockfile's hash. Safe to run concurrently and again.
#   frontend-install.sh FRONTEND_DIR [BUILD_STAMP]
# BUILD_STAMP, when given, is touched afterwards (the build's own record).
set -euo pipefail

frontend=$(realpath "${1:?usage: frontend-install.sh FRONTEND_DIR [BUILD_STAMP]}")
build_stamp=${2:-}
lockfile="$frontend/package-lock.json"
hash=$(sha256sum "$lockfile" | cut -c1-64)
stamp="$frontend/node_modules/.tindlewick-installed-$hash"

finish() {
  if [[ -n "$build_stamp" ]]; then
    mkdir -p "$(dirname "$build_stamp")"
    touch "$build_stamp"
  fi
  exit 0
}

[[ -f "$stamp" ]] && finish
exec 9>"$frontend/.node_modules.lock"
flock 9
[[ -f "$stamp" ]] && finish

(cd "$frontend" && npm ci --no-audit --no-fund --loglevel=error)
touch "$stamp"
echo "frontend-install: packages of $lockfile installed"
finish

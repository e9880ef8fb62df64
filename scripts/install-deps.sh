#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent: when
# everything is already there it only asks dpkg and returns.
set -euo pipefail

BUILD_PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libspdlog-dev libfmt-dev libcurl4-openssl-dev libssl-dev
  libicu-dev libpcre2-dev libfftw3-dev libopenblas-dev
  portaudio19-dev libjack-jackd2-dev libasound2-dev libsecret-1-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libatspi2.0-dev
  libx11-dev libxtst-dev libxext-dev libxfixes-dev libxres-dev libxdo-dev
  libsodium-dev libarchive-dev libasio-dev libcpp-httplib-dev libsoxr-dev libsqlite3-dev libbrotli-dev
  nodejs npm
)
TEST_PACKAGES=(
  xvfb xauth x11-utils xdotool xterm openbox dbus dbus-x11 gnome-keyring libsecret-tools
  alsa-utils sox espeak-ng curl python3 clang-format git
  haskell-status-notifier-item-utils haskell-gtk-sni-tray-utils
  chromium
)

wanted=("${BUILD_PACKAGES[@]}")
if [[ "${1:-}" == "--with-test-tools" ]]; then
  wanted+=("${TEST_PACKAGES[@]}")
fi

# One dpkg query for all of them (one per package took seconds).
declare -A installed=()
while read -r pkg state; do
  [[ "$state" == "install ok installed" ]] && installed[${pkg%%:*}]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${wanted[@]}" 2>/dev/null || true)
missing=()
for pkg in "${wanted[@]}"; do
  [[ -n "${installed[$pkg]:-}" ]] || missing+=("$pkg")
done

# node and npm may come from outside Debian on a developer machine; accept them.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for pkg in "${missing[@]}"; do
    [[ "$pkg" == nodejs || "$pkg" == npm ]] || filtered+=("$pkg")
  done
  missing=("${filtered[@]}")
fi

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The front end's tools (Vite 8, Vitest 4) need Node.js 20.19 or newer;
# Debian 12's own nodejs is 18.
node_version=$(node --version 2>/dev/null || echo none)
if ! node -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)' 2>/dev/null; then
  cat >&2 <<EOF
Node.js $node_version is too old to build the front end: it needs Node.js 20.19
or newer (with npm). Debian 12's nodejs package is 18. Install a newer Node.js
(for example through nvm, or the Node.js project's packages for Debian), make
sure \`node\` and \`npm\` on your PATH are that version, and run this again.
EOF
  exit 1
fi

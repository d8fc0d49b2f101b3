#!/usr/bin/env bash
# Installs what building and testing need on a Debian 12 machine, skipping what is there already.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config
  # The icon's drawing is an SVG, rendered at build time through gdk-pixbuf's SVG loader.
  librsvg2-common
  libwebkit2gtk-4.1-dev libgtk-3-dev libbrotli-dev brotli nlohmann-json3-dev libgtest-dev
  xvfb xauth dbus-x11 x11-utils webkit2gtk-driver python3-xlib
  # The dictionary spell checking falls back to, and the one its tests check with.
  hunspell-en-us
  sqlite3
  # Outside readers that check the exports (about 140 MB, under a minute on a Debian mirror).
  epubcheck libxml2-utils python3-docx libreoffice-writer-nogui poppler-utils pandoc unzip
  # The Debian package: CPack's dependency list, and the checks of the package and of its binary
  # started with assistive technology on, through which the page's dialog is read.
  dpkg-dev file fakeroot lintian desktop-file-utils appstream at-spi2-core python3-gi gir1.2-atspi-2.0
  # The workspace file type as the desktop resolves it, and the pictures of the icon beside others.
  shared-mime-info xdg-utils gir1.2-gdkpixbuf-2.0 adwaita-icon-theme
)
# `setup.sh fuzz`: also the compiler and runtime of the fuzz target (make fuzz).
if [ "${1:-}" = fuzz ]; then packages+=(clang libclang-rt-14-dev); fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The interface build (vite 8, SvelteKit 2) needs Node.js 20.19 or later.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "setup: Node.js 20.19 or later with npm is needed and was not found" >&2
  exit 1
fi
node_version=$(node -p 'process.versions.node')
IFS=. read -r node_major node_minor _ <<<"$node_version"
if [ "$node_major" -lt 20 ] || { [ "$node_major" -eq 20 ] && [ "$node_minor" -lt 19 ]; }; then
  echo "setup: Node.js $node_version is too old: the interface build needs Node.js 20.19 or later" >&2
  exit 1
fi
# npm ci only when the lock file changed since the last install.
stamp=node_modules/.package-lock.json
if [ ! -f "$stamp" ] || [ package-lock.json -nt "$stamp" ]; then
  npm ci --no-audit --no-fund
fi

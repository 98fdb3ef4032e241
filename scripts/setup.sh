#!/usr/bin/env bash
# Installs everything the build, the program and the tests need on Debian 12,
# then the web UI's npm packages from the committed lock file.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang-format clang-tidy git
  # native libraries
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  libsqlite3-dev libcurl4-openssl-dev libpng-dev zlib1g-dev
  libxcb1-dev libxcb-shm0-dev libxcb-randr0-dev libx11-dev nlohmann-json3-dev
  libgtest-dev googletest libgmock-dev libbenchmark-dev
  # programs the app runs
  tesseract-ocr tesseract-ocr-eng
  # node for the web UI build
  nodejs npm
  # test harness: X server, session bus, input and clipboard tools, browsers
  xvfb xauth dbus dbus-x11 xdotool xclip x11-utils x11-xkb-utils
  webkit2gtk-driver chromium fonts-dejavu-core sqlite3 python3 python3-jsonschema imagemagick
  # benchmarks: pdftotext beside the PDF import
  poppler-utils
  # Wayland tests: a headless KDE session (KWin, the desktop portal and its KDE backend, the QML
  # its screenshot dialog loads), KWin's fake-input protocol for the keys, the Wayland clipboard
  # tool, and GNOME's custom-shortcut settings schema
  kwin-wayland xdg-desktop-portal xdg-desktop-portal-kde qtwayland5 plasma-wayland-protocols wl-clipboard
  qml-module-qtquick2 qml-module-qtquick-window2 qml-module-qtquick-layouts qml-module-qtquick-controls2
  qml-module-org-kde-kirigami2 gnome-settings-daemon-common
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# nodejs/npm may come from elsewhere on developer machines; only install when absent.
if command -v node >/dev/null && command -v npm >/dev/null; then
  missing=("${missing[@]/nodejs}"); missing=("${missing[@]/npm}")
fi
missing=($(printf '%s\n' "${missing[@]}" | grep -v '^$' || true))
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ -f package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi

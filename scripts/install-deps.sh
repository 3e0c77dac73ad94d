#!/bin/sh
# Installs the Debian packages Kestrel builds with, when any is missing.
# Usage: scripts/install-deps.sh [gui|test|bench|fuzz|package|smoke|shots]
set -eu

packages="cmake make g++ pkg-config qt6-base-dev libgl-dev libcli11-dev nlohmann-json3-dev \
libxxhash-dev zlib1g-dev libssl-dev libpugixml-dev libarchive-dev fonts-pc help2man librsvg2-bin"
case "${1:-gui}" in
  # zsh and fish: the tests read their completion scripts; srecord: srec_cat reads the
  # Intel HEX and S-record images back.
  test) packages="$packages libgtest-dev libgmock-dev qt6-qpa-plugins desktop-file-utils appstream zsh fish srecord" ;;
  # cpack -G DEB: dpkg-shlibdeps finds the package's dependencies, file the programs;
  # lintian checks the package.
  package) packages="$packages dpkg-dev file lintian" ;;
  # The installed window started under a virtual display.
  smoke) packages="xvfb xauth xdotool" ;;
  # scripts/screenshots.sh: its program is built with the tests, the window drawn under
  # Xvfb in the default face Debian gives Qt. The URW faces are where Qt finds the glyphs
  # that face lacks (the header editor's arrow): without them docs/ is not redrawn alike.
  shots) packages="$packages libgtest-dev libgmock-dev xvfb xauth fonts-dejavu-core fonts-urw-base35" ;;
  bench) packages="$packages findutils" ;;
  fuzz) packages="$packages clang" ;;
esac

missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then
  sudo=""
elif command -v sudo >/dev/null 2>&1; then
  sudo="sudo"
else
  echo "These Debian packages are missing and there is no sudo to install them:$missing" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
# A package manager already running elsewhere (a fresh machine's own updates) is waited for.
apt_get() { $sudo apt-get -o DPkg::Lock::Timeout=600 "$@"; }
apt_get update -qq
# shellcheck disable=SC2086
apt_get install -y -qq --no-install-recommends $missing

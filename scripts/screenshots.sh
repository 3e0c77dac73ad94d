#!/bin/sh
# Draws the README's pictures into docs/: the main window on the demo ROMs with one
# selected, and each panel opened by its own button and filled as a user would fill it
# (header editor "Advanced", split, multi-ROM builder, analyser over the image that
# builder made, bank map, sort, About, and the verify panel with its fix dialog against
# a database written for the demo ROMs). The window runs under a virtual display (Xvfb),
# driven by tests/screenshots/screenshots.cpp, which also checks that every panel is
# open and whole before it is grabbed.
#
# Run it again whenever a panel or the main window changes how it looks, and commit the
# PNGs it rewrites together with that change. The pictures are the same from run to run
# (fixed seed, fixed timer ticks, fixed folder), so only what changed shows in the diff.
#
# With --compare the pictures are drawn the same way into a temporary folder and compared,
# pixel by pixel, with those in docs/ (or FOLDER): each that differs is printed with its
# count of differing pixels, and the exit status is 1 when any differs. docs/ is left as
# it is. A change that should not alter how the window looks is checked this way.
#
# Usage: scripts/screenshots.sh [--compare [FOLDER]]     (or ./kestrel.sh shots)
#   JOBS=N   build with N jobs (default: every core)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
compare=""
case "${1:-}" in
  --compare) compare=${2:-$root/docs} ;;
  "") ;;
  *) echo "usage: scripts/screenshots.sh [--compare [FOLDER]]" >&2; exit 2 ;;
esac
if [ -n "$compare" ]; then
  if [ ! -d "$compare" ]; then
    echo "screenshots: no folder $compare to compare with" >&2
    exit 2
  fi
  compare=$(cd "$compare" && pwd)
fi
cd "$root"
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

scripts/install-deps.sh shots
cmake -S . -B build/shots -DCMAKE_BUILD_TYPE=Release -DKESTREL_TESTS=ON
cmake --build build/shots -j "$jobs" --target kestrel-screenshots kestrel-demo-files

# The demo folder's path shows in the pictures, so it is this one and not under $TMPDIR.
work=/tmp/kestrel-screenshots
if ! mkdir -m 700 "$work" 2>/dev/null; then
  echo "screenshots: $work is there already (another run, or a killed one); remove it and run again" >&2
  exit 1
fi
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP
build/shots/resources/kestrel-demo-files "$work/ROMs" >/dev/null
xvfb-run -a -s "-screen 0 1280x1024x24" \
  build/shots/tests/screenshots/kestrel-screenshots "$work/ROMs" "$work/png" >/dev/null
if [ -n "$compare" ]; then
  build/shots/tests/screenshots/kestrel-screenshots --compare "$work/png" "$compare"
  exit
fi
# Only a run that made every picture replaces the old ones.
mkdir -p docs
mv -f "$work"/png/*.png docs/
ls docs/*.png

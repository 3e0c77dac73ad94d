#!/bin/sh
# Draws the README's pictures into docs/: the main window on the demo ROMs with one
# selected, and each panel opened by its own button and filled as a user would fill it
# (header editor "Advanced", split, multi-ROM builder, analyser over the image that
# builder made, bank map, sort, About). The window runs under a virtual display (Xvfb),
# driven by tests/screenshots/screenshots.cpp, which also checks that every panel is
# open and whole before it is grabbed.
#
# Run it again whenever a panel or the main window changes how it looks, and commit the
# PNGs it rewrites together with that change. The pictures are the same from run to run
# (fixed seed, fixed timer ticks, fixed folder), so only what changed shows in the diff.
#
# Usage: scripts/screenshots.sh      (or ./kestrel.sh shots)
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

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
# Only a run that made every picture replaces the old ones.
mkdir -p docs
mv -f "$work"/png/*.png docs/
ls docs/*.png

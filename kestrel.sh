#!/bin/sh
# Set-up, build and start in one command, on a fresh Debian 12 machine too:
#   ./kestrel.sh run     install what is missing, build, start Kestrel in its own folder
#   ./kestrel.sh test    install what is missing, build with sanitizers, run every test
#   ./kestrel.sh bench   build in Release and run the benchmarks
#   ./kestrel.sh cli     build kestrel-cli only
#   ./kestrel.sh install [PREFIX]   build in Release and install under PREFIX (/usr/local)
#   ./kestrel.sh package            build the Debian package build/kestrel_VERSION_ARCH.deb
#   ./kestrel.sh shots              draw the README's pictures into docs/ (under Xvfb)
#   ./kestrel.sh shots --compare    draw them into a temporary folder and compare with docs/
set -eu
cd "$(dirname "$0")"
jobs=$(nproc 2>/dev/null || echo 2)

release_build() {
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DKESTREL_TESTS=OFF
  cmake --build build/release -j "$jobs"
}

no_display() {
  [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]
}

case "${1:-}" in
  run)
    # Fail before a long build when the window could not open anyway.
    if no_display; then
      echo "kestrel: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset)." >&2
      echo "Run it from a desktop session, or under a virtual one: xvfb-run ./kestrel.sh run" >&2
      exit 1
    fi
    scripts/install-deps.sh gui
    cmake -S . -B build/run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_TESTS=OFF
    cmake --build build/run -j "$jobs"
    cd build/run/app && exec ./kestrel
    ;;
  cli)
    scripts/install-deps.sh gui
    cmake -S . -B build/run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_TESTS=OFF
    cmake --build build/run -j "$jobs" --target kestrel-cli
    ;;
  test)
    scripts/install-deps.sh test
    # The benchmarks are built with the tests, not run, so they cannot rot.
    cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DKESTREL_SANITIZE=ON -DKESTREL_WERROR=ON \
      -DKESTREL_BENCH=ON
    cmake --build build/test -j "$jobs"
    cd build/test && QT_QPA_PLATFORM=offscreen exec ctest --output-on-failure -j "$jobs"
    ;;
  bench)
    scripts/install-deps.sh bench
    cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DKESTREL_TESTS=OFF -DKESTREL_BENCH=ON
    cmake --build build/bench -j "$jobs"
    for b in build/bench/bench/*_bench; do echo "== $b"; "$b"; done
    ;;
  install)
    prefix="${2:-/usr/local}"
    scripts/install-deps.sh gui
    release_build
    # Through sudo where the prefix is not ours to write.
    existing="$prefix"
    while [ ! -e "$existing" ]; do existing=$(dirname "$existing"); done
    sudo=""
    if [ ! -w "$existing" ] && [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    $sudo cmake --install build/release --prefix "$prefix" --strip
    ;;
  package)
    scripts/install-deps.sh package
    release_build
    rm -f build/release/kestrel_*.deb
    (cd build/release && cpack -G DEB)
    mv -f build/release/kestrel_*.deb build/
    ls build/kestrel_*.deb
    # Debian's own check of the package: an error fails the build.
    lintian --fail-on error build/kestrel_*.deb
    ;;
  shots)
    shift; exec scripts/screenshots.sh "$@"
    ;;
  *)
    echo "Usage: ./kestrel.sh run|test|bench|cli|install [PREFIX]|package|shots" >&2
    exit 2
    ;;
esac

#!/usr/bin/env bash
# The package's figures: its size compressed and installed, the bundled runtime's share of
# each, and the installed app's start time to a healthy sidecar against the source build's
# (the app ./dev run starts), each the median of several starts on a private X display and
# network. Build both first: ./dev build && ./dev package.
#   RUNS=5 packaging/bench.sh [build/veldane-desktop_<version>_<arch>.deb]
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
RUNS=${RUNS:-5}
DEB=${1:-$(ls -t "$BUILD_DIR"/veldane-desktop_*.deb 2>/dev/null | head -n 1)}
SOURCE_APP=$BUILD_DIR/shell/veldane_desktop

[ -f "$DEB" ] || { echo "package bench: no package; build it with ./dev package" >&2; exit 1; }
[ -x "$SOURCE_APP" ] || { echo "package bench: the source build is missing; ./dev build" >&2; exit 1; }

# shellcheck source=../tools/bench.bash
source "$ROOT/tools/bench.bash"
run_isolated "$DEB"
WORK=$(mktemp -d)
APP_PID=''
stop_app() {
  [ -n "$APP_PID" ] || return 0
  kill_app "$APP_PID"
  APP_PID=''
  while healthy; do sleep 0.05; done
}
trap 'stop_app; rm -rf "$WORK"' EXIT

healthy() {
  local status=''
  exec 3<>/dev/tcp/127.0.0.1/8787 || return 1
  printf 'GET /api/health HTTP/1.1\r\nHost: 127.0.0.1:8787\r\nConnection: close\r\n\r\n' >&3
  read -r -t 2 _ status _ <&3 || true
  exec 3<&-
  [ "$status" = 200 ]
} 2>/dev/null

mib() { awk -v b="$1" 'BEGIN { printf "%.1f MiB", b / 1048576 }'; }
percent() { awk -v p="$1" -v w="$2" 'BEGIN { printf "%.0f%%", 100 * p / w }'; }

# Milliseconds from the start of this program to the first healthy answer, one per run.
start_times() {
  local app=$1 run started
  for run in $(seq "$RUNS"); do
    rm -rf "$WORK/home"
    started=$(date +%s%3N)
    HOME=$WORK/home XDG_DATA_HOME=$WORK/home/.local/share XDG_CACHE_HOME=$WORK/home/.cache \
      XDG_CONFIG_HOME=$WORK/home/.config VELDANE_TOKEN_STORE=memory "$app" 2>"$WORK/stderr" &
    APP_PID=$!
    until healthy; do
      kill -0 "$APP_PID" 2>/dev/null || { echo "the app ended: $(cat "$WORK/stderr")" >&2; exit 1; }
      sleep 0.01
    done
    echo $(($(date +%s%3N) - started))
    stop_app
  done
}

root=$WORK/root
dpkg-deb -x "$DEB" "$root"
runtime=$(ls "$root"/usr/lib/veldane/binaries/veldane-node-*)
compressed=$(stat -c %s "$DEB")
installed=$(du -sb "$root" | cut -f1)
runtime_installed=$(stat -c %s "$runtime")
# The runtime compressed alone as dpkg-deb compresses the package.
runtime_compressed=$(xz -6 -T2 -c "$runtime" | wc -c)
echo "package: $(basename "$DEB")"
echo "package size: $(mib "$compressed") compressed, $(mib "$installed") installed"
echo "bundled runtime: $(mib "$runtime_compressed") compressed ($(percent "$runtime_compressed" "$compressed"))," \
  "$(mib "$runtime_installed") installed ($(percent "$runtime_installed" "$installed"))"

installed_ms=$(start_times "$root/usr/bin/veldane-desktop" | median)
source_ms=$(start_times "$SOURCE_APP" | median)
echo "start to a healthy sidecar, median of $RUNS: installed app $installed_ms ms, source build (./dev run) $source_ms ms"

#!/usr/bin/env bash
# Start-up and memory of the desktop window: the time from process start to the page's first
# script, and the memory of the whole app at rest (shell + web processes + sidecar), each the
# median of several starts. The app runs on a private X display and network namespace, with
# the tests' stand-in service as the sidecar and a one-line page under the asset origin.
#   RUNS=5 shell/bench/window.sh
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
HARNESS=$BUILD_DIR/shell/tests/veldane_window_harness
RUNS=${RUNS:-5}
REST_SECONDS=${REST_SECONDS:-3}

[ -x "$HARNESS" ] || { echo "window bench: build the shell first (./dev build)" >&2; exit 1; }

if [ -z "${VELDANE_BENCH_DISPLAY:-}" ]; then
  export VELDANE_BENCH_DISPLAY=1
  net=(unshare --net bash -c 'ip link set lo up && exec "$@"' bash)
  unshare --net true 2>/dev/null || net=()
  exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "${net[@]}" bash "${BASH_SOURCE[0]}"
fi

WORK=$(mktemp -d)
APP_PID=
cleanup() {
  [ -n "$APP_PID" ] && kill -KILL "$APP_PID" 2>/dev/null || true
  [ -f "$WORK/data/app.veldane.desktop/service.pid" ] && kill -KILL "$(cat "$WORK/data/app.veldane.desktop/service.pid")" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

triple=$(uname -m)-unknown-linux-gnu
mkdir -p "$WORK/project/binaries" "$WORK/project/resources" "$WORK/pages"
cp -r "$ROOT/shell/tests/fixtures/page-api" "$WORK/project/resources/veldane-api"
printf '#!/bin/sh\nexec %q "$@"\n' "$(command -v node)" >"$WORK/project/binaries/veldane-node-$triple"
chmod 755 "$WORK/project/binaries/veldane-node-$triple"
cat >"$WORK/pages/index.html" <<'HTML'
<!doctype html><html><head><meta charset="utf-8"><script>
fetch("http://127.0.0.1:8787/report", { method: "POST", body: JSON.stringify({ kind: "first-script", value: Date.now() }) });
</script></head><body>Veldane</body></html>
HTML

descendants() {
  local pid=$1 child
  echo "$pid"
  for child in $(ps -o pid= --ppid "$pid"); do descendants "$child"; done
}

# Sums a field (kB) of the app's processes: Pss from smaps_rollup, VmHWM from status.
sum_kb() {
  local file=$1 field=$2 total=0 pid value
  for pid in $(descendants "$APP_PID"); do
    value=$(awk -v f="$field:" '$1 == f { print $2 }' "/proc/$pid/$file" 2>/dev/null || true)
    total=$((total + ${value:-0}))
  done
  echo "$total"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

first_script_ms=() pss_mb=() peak_rss_mb=() processes=()
for run in $(seq "$RUNS"); do
  rm -rf "$WORK/data" "$WORK/cache"
  started=$(date +%s%3N)
  XDG_DATA_HOME=$WORK/data XDG_CACHE_HOME=$WORK/cache XDG_CONFIG_HOME=$WORK/config \
    "$HARNESS" "$WORK/project" "$WORK/pages" 2>/dev/null &
  APP_PID=$!
  reports=$WORK/data/app.veldane.desktop/reports.jsonl
  for _ in $(seq 300); do [ -s "$reports" ] && break; sleep 0.1; done
  [ -s "$reports" ] || { echo "run $run: the page never reported" >&2; exit 1; }
  first=$(sed -n 's/.*"value":\([0-9]*\).*/\1/p' "$reports" | head -1)
  first_script_ms+=($((first - started)))
  sleep "$REST_SECONDS"
  pss_mb+=($(($(sum_kb smaps_rollup Pss) / 1024)))
  peak_rss_mb+=($(($(sum_kb status VmHWM) / 1024)))
  processes+=($(descendants "$APP_PID" | wc -l))
  kill -KILL "$(cat "$WORK/data/app.veldane.desktop/service.pid")" "$APP_PID" 2>/dev/null || true
  wait "$APP_PID" 2>/dev/null || true
  APP_PID=
  echo "run $run: first script ${first_script_ms[-1]} ms, memory at rest ${pss_mb[-1]} MB PSS (${peak_rss_mb[-1]} MB summed peak RSS), ${processes[-1]} processes"
done

echo "window: time to first page script, median of $RUNS: $(printf '%s\n' "${first_script_ms[@]}" | median) ms"
echo "window: memory at rest (shell + web processes + sidecar), median of $RUNS: $(printf '%s\n' "${pss_mb[@]}" | median) MB PSS, $(printf '%s\n' "${peak_rss_mb[@]}" | median) MB summed peak RSS"

#!/usr/bin/env bash
# Start-up and memory of the desktop window: the time from process start to the page's first
# script and (with the built interface) to its first drawn Clean Up frame, and the memory of the whole app at rest (shell + web processes + sidecar), each the
# median of several starts. The app runs on a private X display and network namespace. It shows
# the built interface with the local API service when both are there (the tests' stand-ins
# otherwise), with one inline script put first in the page to say when scripts start to run.
#   RUNS=5 REST_SECONDS=3 shell/bench/window.sh
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
HARNESS=$BUILD_DIR/shell/tests/veldane_window_harness
RUNS=${RUNS:-5}
REST_SECONDS=${REST_SECONDS:-3}

[ -x "$HARNESS" ] || { echo "window bench: build the shell first (./dev build)" >&2; exit 1; }

# shellcheck source=../../tools/bench.bash
source "$ROOT/tools/bench.bash"
run_isolated
WORK=$(mktemp -d)
APP_PID='' REPORTER_PID=''
stop_app() {
  [ -n "$APP_PID" ] || return 0
  kill_app "$APP_PID"
  APP_PID=''
}
cleanup() {
  stop_app
  [ -n "$REPORTER_PID" ] && kill "$REPORTER_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

# The page tells this listener the time its first script ran.
node -e '
  const http = require("node:http"), fs = require("node:fs");
  const server = http.createServer((request, response) => {
    let body = "";
    request.on("data", (chunk) => (body += chunk));
    request.on("end", () => {
      fs.appendFileSync(process.argv[1], body + "\n");
      response.writeHead(204, { "access-control-allow-origin": "*" }).end();
    });
  });
  server.listen(0, "127.0.0.1", () => console.log(server.address().port));
' "$WORK/first-script" >"$WORK/reporter-port" &
REPORTER_PID=$!
for _ in $(seq 50); do [ -s "$WORK/reporter-port" ] && break; sleep 0.1; done
report_url="http://127.0.0.1:$(cat "$WORK/reporter-port")/"
# Also when the page's load began (its time origin), to tell the window's start from the page's.
probe="<script>fetch('$report_url', { method: 'POST', body: Date.now() + ' ' + Math.round(performance.timeOrigin) });</script>"
# Says when the frame that first shows the Clean Up heading has been drawn.
cleanup_probe="<script>(function look() {
  const shown = [...document.querySelectorAll('h1, h2')].some((h) => h.textContent === 'Choose what to clean');
  if (!shown) return requestAnimationFrame(look);
  requestAnimationFrame(() => fetch('$report_url', { method: 'POST', body: 'cleanup:' + Date.now() }));
})();</script>"

if [ -f "$ROOT/interface/dist/index.html" ] && [ -d "$ROOT/resources/veldane-api/node_modules" ] &&
   [ -x "$ROOT/binaries/veldane-node-$(uname -m)-unknown-linux-gnu" ]; then
  what="the built interface and the local API service"
  project=$ROOT
  cp -r "$ROOT/interface/dist" "$WORK/pages"
  sed -i "s|<head>|<head>$probe|" "$WORK/pages/index.html"
  python3 - "$WORK/pages/index.html" "$cleanup_probe" <<'PY'
import sys
path, probe = sys.argv[1], sys.argv[2]
page = open(path).read()
open(path, 'w').write(page.replace('</body>', probe + '</body>', 1))
PY
else
  what="the tests' stand-in page and service"
  project=$WORK/project
  mkdir -p "$project/binaries" "$project/resources" "$WORK/pages"
  cp -r "$ROOT/shell/tests/fixtures/page-api" "$project/resources/veldane-api"
  printf '#!/bin/sh\nexec %q "$@"\n' "$(command -v node)" >"$project/binaries/veldane-node-$(uname -m)-unknown-linux-gnu"
  chmod 755 "$project/binaries/"*
  echo "<!doctype html><html><head>$probe</head><body>Veldane</body></html>" >"$WORK/pages/index.html"
fi

# Sums a field (kB) over the app's processes: Pss from smaps_rollup, VmHWM from status.
sum_kb() {
  local file=$1 field=$2 total=0 pid value
  for pid in $(descendants "$APP_PID"); do
    value=$(awk -v f="$field:" '$1 == f { print $2 }' "/proc/$pid/$file" 2>/dev/null || true)
    total=$((total + ${value:-0}))
  done
  echo "$total"
}

# Each process's Pss, Pss_Anon and Pss_File (MB) at rest, one "name pss anon file" a line.
process_memory() {
  local pid name
  declare -A seen=()
  for pid in $(descendants "$APP_PID"); do
    name=$(cat "/proc/$pid/comm" 2>/dev/null) || continue
    name=${name// /_}
    seen[$name]=$((${seen[$name]:-0} + 1))
    [ "${seen[$name]}" -gt 1 ] && name="$name-${seen[$name]}"
    awk -v n="$name" '$1 == "Pss:" { p = $2 } $1 == "Pss_Anon:" { a = $2 } $1 == "Pss_File:" { f = $2 }
      END { printf "%s %d %d %d\n", n, p / 1024, a / 1024, f / 1024 }' "/proc/$pid/smaps_rollup" 2>/dev/null || true
  done
}

echo "window bench: $RUNS starts with $what ($(uptime | sed 's/.*load/load/'))"
first_script_ms=() load_start_ms=() cleanup_ms=() pss_mb=() peak_rss_mb=()
: >"$WORK/processes"
for run in $(seq "$RUNS"); do
  rm -rf "$WORK/data" "$WORK/cache" "$WORK/first-script"
  started=$(date +%s%3N)
  XDG_DATA_HOME=$WORK/data XDG_CACHE_HOME=$WORK/cache XDG_CONFIG_HOME=$WORK/config VELDANE_TOKEN_STORE=memory \
    "$HARNESS" "$project" "$WORK/pages" 2>"$WORK/stderr" &
  APP_PID=$!
  for _ in $(seq 300); do [ -s "$WORK/first-script" ] && break; sleep 0.1; done
  [ -s "$WORK/first-script" ] || { echo "run $run: the page never ran a script: $(cat "$WORK/stderr")" >&2; exit 1; }
  read -r script_at load_at <"$WORK/first-script"
  first_script_ms+=($((script_at - started)))
  load_start_ms+=($((load_at - started)))
  if [ "$project" = "$ROOT" ]; then
    for _ in $(seq 300); do grep -q '^cleanup:' "$WORK/first-script" && break; sleep 0.1; done
    drawn=$(sed -n 's/^cleanup://p' "$WORK/first-script" | head -1)
    [ -n "$drawn" ] && cleanup_ms+=($((drawn - started)))
  fi
  sleep "$REST_SECONDS"
  process_memory >>"$WORK/processes"
  pss_mb+=($(($(sum_kb smaps_rollup Pss) / 1024)))
  peak_rss_mb+=($(($(sum_kb status VmHWM) / 1024)))
  echo "run $run: page load from ${load_start_ms[-1]} ms, first script ${first_script_ms[-1]} ms," \
    "${cleanup_ms[-1]:-no} Clean Up frame ms, at rest ${pss_mb[-1]} MB PSS" \
    "(${peak_rss_mb[-1]} MB summed peak RSS) in $(descendants "$APP_PID" | wc -l) processes"
  stop_app
done

echo "window: time to the start of the page's load, median of $RUNS: $(printf '%s\n' "${load_start_ms[@]}" | median) ms"
echo "window: time to first page script, median of $RUNS: $(printf '%s\n' "${first_script_ms[@]}" | median) ms"
if [ "${#cleanup_ms[@]}" -gt 0 ]; then
  echo "window: time to the first drawn Clean Up frame, median of ${#cleanup_ms[@]}: $(printf '%s\n' "${cleanup_ms[@]}" | median) ms"
fi
echo "window: memory at rest (shell + web processes + sidecar), median of $RUNS:" \
  "$(printf '%s\n' "${pss_mb[@]}" | median) MB PSS, $(printf '%s\n' "${peak_rss_mb[@]}" | median) MB summed peak RSS"
echo "window: memory at rest by process, median of $RUNS (MB PSS: all, anonymous, file-backed):"
for name in $(awk '{ print $1 }' "$WORK/processes" | sort -u); do
  for column in 2 3 4; do
    awk -v n="$name" -v c="$column" '$1 == n { print $c }' "$WORK/processes" | median
  done | paste -sd ' ' | awk -v n="$name" '{ printf "  %-18s %4d %4d %4d\n", n, $1, $2, $3 }'
done

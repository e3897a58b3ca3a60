#!/usr/bin/env bash
# Start-up and memory of the desktop window: the time from process start to the page's first
# script and (with the built interface) to its first drawn Clean Up frame, and the memory of the whole app at rest (shell + web processes + sidecar), each the
# median of several starts. The app runs on a private X display and network namespace. It shows
# the built interface with the local API service when both are there (the tests' stand-ins
# otherwise), with one inline script put first in the page to say when scripts start to run.
# ITEMS=N (above the listing's reach of 1,000) measures the memory with a sample account of N
# items loaded instead: the bench signs in as the sign-in window would, and the page searches
# deeper for the items the listing leaves out (it finds most of them, not every one).
#   RUNS=5 REST_SECONDS=3 shell/bench/window.sh
#   RUNS=3 ITEMS=10000 shell/bench/window.sh
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
HARNESS=$BUILD_DIR/shell/tests/veldane_window_harness
RUNS=${RUNS:-5}
REST_SECONDS=${REST_SECONDS:-3}
ITEMS=${ITEMS:-}

[ -x "$HARNESS" ] || { echo "window bench: build the shell first (./dev build)" >&2; exit 1; }

# shellcheck source=../../tools/bench.bash
source "$ROOT/tools/bench.bash"
run_isolated
WORK=$(mktemp -d)
APP_PID='' REPORTER_PID='' SAMPLE_PID=''
stop_app() {
  [ -n "$APP_PID" ] || return 0
  kill_app "$APP_PID"
  APP_PID=''
}
cleanup() {
  stop_app
  [ -n "$REPORTER_PID" ] && kill "$REPORTER_PID" 2>/dev/null
  [ -n "$SAMPLE_PID" ] && kill "$SAMPLE_PID" 2>/dev/null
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

# With ITEMS, the page searches deeper once the listing is in, says when it holds every item, and
# starts again once should the bench's sign-in have come after its start-up refreshes.
items_probe="<script>(function () {
  let searched = false, reloaded = sessionStorage.getItem('bench-reloaded');
  const started = Date.now();
  const timer = setInterval(() => {
    const text = document.body.innerText;
    const deeper = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Search deeper');
    const held = /now has ([\\d,]+) items/.exec(text);
    if (held) {
      clearInterval(timer);
      fetch('$report_url', { method: 'POST', body: 'loaded:' + Date.now() + ' ' + held[1].replace(/,/g, '') });
    } else if (deeper && !searched && text.includes('did not load')) {
      searched = true;
      deeper.click();
    } else if (!reloaded && !text.includes('Veldane has') && Date.now() - started > 15000) {
      sessionStorage.setItem('bench-reloaded', '1');
      location.reload();
    }
  }, 1000);
})();</script>"

if [ -f "$ROOT/interface/dist/index.html" ] && [ -d "$ROOT/resources/veldane-api/node_modules" ] &&
   [ -x "$ROOT/binaries/veldane-node-$(uname -m)-unknown-linux-gnu" ]; then
  what="the built interface and the local API service"
  project=$ROOT
  cp -r "$ROOT/interface/dist" "$WORK/pages"
  sed -i "s|<head>|<head>$probe|" "$WORK/pages/index.html"
  [ -n "$ITEMS" ] && cleanup_probe+=$items_probe
  python3 - "$WORK/pages/index.html" "$cleanup_probe" <<'PY'
import sys
path, probe = sys.argv[1], sys.argv[2]
page = open(path).read()
open(path, 'w').write(page.replace('</body>', probe + '</body>', 1))
PY
elif [ -n "$ITEMS" ]; then
  echo "window bench: ITEMS needs the built interface and the local API service (./dev build)" >&2
  exit 1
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

# The sample Reddit for ITEMS, as ./dev run starts it; the app's service talks to it.
start_sample_reddit() {
  node "$ROOT/tools/sample-reddit/main.mjs" --port 0 --items "$ITEMS" >"$WORK/sample.out" 2>&1 &
  SAMPLE_PID=$!
  local url=''
  for _ in $(seq 100); do
    url=$(grep -o 'http://127.0.0.1:[0-9]*' "$WORK/sample.out" | head -1) && [ -n "$url" ] && break
    sleep 0.1
  done
  [ -n "$url" ] || { echo "the sample Reddit did not start: $(cat "$WORK/sample.out")" >&2; exit 1; }
  export VELDANE_REDDIT_CLIENT_ID=veldane-sample VELDANE_REDDIT_AUTH_BASE=$url VELDANE_REDDIT_API_BASE=$url
}

# Connects the sample account as the sign-in window would: the run's caller token comes from the
# sidecar's environment (the page gets it from the shell), Allow is pressed on the authorize page.
sign_in_to_sample() {
  local api=http://127.0.0.1:8787 node_pid='' pid token start authorize callback
  for _ in $(seq 300); do curl -sf "$api/api/health" >/dev/null && break; sleep 0.1; done
  for pid in $(descendants "$APP_PID"); do [[ $(cat "/proc/$pid/comm") == veldane-node* ]] && node_pid=$pid; done
  token=$(tr '\0' '\n' <"/proc/$node_pid/environ" | sed -n 's/^VELDANE_API_TOKEN=//p')
  start=$(curl -sf -X POST -H "X-Veldane-Token: $token" -H 'content-type: application/json' -d '{}' \
    "$api/api/auth/reddit/start")
  authorize=$(node -e 'console.log(new URL(JSON.parse(process.argv[1]).url).search.slice(1))' "$start")
  callback=$(curl -sf -o /dev/null -w '%{redirect_url}' -X POST "$VELDANE_REDDIT_AUTH_BASE/api/v1/authorize" \
    -d "$authorize&authorize=Allow")
  curl -sf -o /dev/null "$callback"
}

[ -n "$ITEMS" ] && start_sample_reddit && what+=", the sample account of $ITEMS items loaded"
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
  if [ -n "$ITEMS" ]; then
    sign_in_to_sample
    for _ in $(seq 1200); do grep -q '^loaded:' "$WORK/first-script" && break; sleep 0.5; done
    grep -q '^loaded:' "$WORK/first-script" || { echo "run $run: the page never held the older items" >&2; exit 1; }
    read -r loaded_at held <<<"$(sed -n 's/^loaded://p' "$WORK/first-script")"
    echo "run $run: the page holds $held items, $((loaded_at - started)) ms after start"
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

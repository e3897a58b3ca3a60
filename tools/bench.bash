# Sourced by the benches that start the app: their private display and network, the app's
# processes and their end, and the median of their figures.

# Runs the sourcing bench again inside tools/isolated on a private X display, once, so it
# never draws on the desktop nor meets a running app on the API port.
run_isolated() {
  [ -z "${VELDANE_BENCH_ISOLATED:-}" ] || return 0
  export VELDANE_BENCH_ISOLATED=1
  DISPLAY= exec "$(dirname "${BASH_SOURCE[0]}")/isolated" --display bash "${BASH_SOURCE[1]}" "$@"
}

# A process and all its descendants, one id a line.
descendants() {
  local pid=$1 child
  echo "$pid"
  for child in $(ps -o pid= --ppid "$pid"); do descendants "$child"; done
}

# Ends a started app at once. The sidecar outlives a killed shell, so every process of the app
# goes, and the shell is reaped.
kill_app() {
  kill -KILL $(descendants "$1") 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# The median of the numbers on standard input, one a line.
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

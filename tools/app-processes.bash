# Sourced by the benches that start the app: its processes and their end.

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

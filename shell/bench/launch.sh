#!/usr/bin/env bash
# Prints the sidecar's launch time next to the runtime's own start-up (see launch_bench.cpp).
# The bench binds the API port, so it runs in a private network namespace, never on the host's.
set -euo pipefail
BUILD_DIR=${BUILD_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build}
bench=$BUILD_DIR/shell/bench/veldane_launch_bench
[ -x "$bench" ] || { echo "launch bench: $bench is not built (./dev bench)" >&2; exit 1; }
if ! unshare --net true 2>/dev/null && ! unshare --user --map-root-user --net true 2>/dev/null; then
  echo "launch bench: skipped, it needs a private network namespace (unshare --net, or unshare -rn)" >&2
  exit 0
fi
exec "$(dirname "${BASH_SOURCE[0]}")/../../tools/isolated" "$bench" "$@"

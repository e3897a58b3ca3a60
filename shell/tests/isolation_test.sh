#!/usr/bin/env bash
# The tests never stop a running app's sidecar: with a stand-in sidecar listening on the API
# port, a test program run directly refuses to start, and one run through tools/isolated by a
# normal user runs in a network of its own. Either way the stand-in keeps running.
#   isolation_test.sh <test program that looks for leftover sidecars> <tools/isolated>
set -euo pipefail
TEST_PROGRAM=$1
ISOLATED=$2
FIXTURE=$(dirname "$0")/fixtures/veldane-api

WORK=$(mktemp -d)
chmod 755 "$WORK"
SIDECAR=''
trap '[ -n "$SIDECAR" ] && kill "$SIDECAR" 2>/dev/null; rm -rf "$WORK"' EXIT
fail() { echo "isolation test: $*" >&2; exit 1; }

# A stand-in whose command line looks like a sidecar of an earlier run.
cp -r "$FIXTURE" "$WORK/veldane-api"
(cd "$WORK" && VELDANE_API_PORT=8787 exec node "$WORK/veldane-api/server/index.mjs" >/dev/null 2>&1) &
SIDECAR=$!
for _ in $(seq 100); do
  (exec 3<>/dev/tcp/127.0.0.1/8787) 2>/dev/null && break
  sleep 0.1
done
(exec 3<>/dev/tcp/127.0.0.1/8787) 2>/dev/null || fail "the stand-in sidecar never listened"

# As a normal user: root would get a namespace without the user namespace a user needs.
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi

if "${as_user[@]}" "$TEST_PROGRAM" --gtest_filter='StaleListeners.*' >"$WORK/direct.out" 2>&1; then
  fail "a test program run beside a listener on 8787 ran: $(cat "$WORK/direct.out")"
fi
grep -q "Something already listens on port 8787" "$WORK/direct.out" ||
  fail "the refusal did not say why: $(cat "$WORK/direct.out")"
kill -0 "$SIDECAR" 2>/dev/null || fail "the refused run stopped the stand-in sidecar"

"${as_user[@]}" "$ISOLATED" "$TEST_PROGRAM" --gtest_filter='StaleListeners.*' >"$WORK/isolated.out" 2>&1 ||
  fail "the isolated run failed: $(cat "$WORK/isolated.out")"
kill -0 "$SIDECAR" 2>/dev/null || fail "the isolated run stopped the stand-in sidecar"
[ "$(wc -l <"$WORK/starts.jsonl")" -eq 1 ] || fail "the stand-in was started again"
echo "isolation test: the stand-in sidecar kept running"

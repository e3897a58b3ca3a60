#!/usr/bin/env bash
# The package as a user gets it: lintian accepts it, its desktop entry and AppStream metadata
# validate, it holds the installed layout and nothing of the build (tests, caches, build trees,
# paths of this machine), and, unpacked into a temporary root, the app starts from there,
# shows its interface, has a healthy sidecar and leaves nothing behind when its window closes.
# Nothing is installed into this machine's /usr.
#   BUILD_DIR=build packaging/test.sh build/veldane-desktop_<version>_<arch>.deb
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=$(cd "${BUILD_DIR:-$ROOT/build}" && pwd)
DEB=$1
APP_TEST=$BUILD_DIR/shell/tests/installed_app_test

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
UNPACKED=$WORK/root
PASSED=0 FAILED=0
check() {
  local name=$1
  shift
  if "$@" >"$WORK/out" 2>&1; then
    PASSED=$((PASSED + 1))
    echo "ok: $name"
  else
    FAILED=$((FAILED + 1))
    echo "FAILED: $name"
    sed 's/^/    /' "$WORK/out"
  fi
}

# Errors fail; what else lintian says is printed for review.
lintian_accepts() {
  lintian --fail-on error "$DEB" | tee "$WORK/lintian"
}

# The installed layout: the shell, the service with its modules and the runtime under
# lib/veldane, the desktop entry, every icon, the metadata and Debian's documents.
has_installed_layout() {
  local path missing=0 runtimes
  runtimes=("$UNPACKED"/usr/lib/veldane/binaries/veldane-node-*)
  [ -e "${runtimes[0]}" ] || { echo "missing: usr/lib/veldane/binaries/veldane-node-<triple>"; missing=1; }
  for path in usr/bin/veldane-desktop \
    usr/lib/veldane/resources/veldane-api/server/index.mjs usr/lib/veldane/resources/veldane-api/contract.mjs \
    usr/lib/veldane/resources/veldane-api/node_modules/better-sqlite3/build/Release/better_sqlite3.node \
    usr/lib/veldane/resources/veldane-cleanup/veldane-cleanup.mjs \
    usr/share/applications/app.veldane.desktop.desktop usr/share/metainfo/app.veldane.desktop.metainfo.xml \
    usr/share/icons/hicolor/{32x32,128x128,128x128@2,512x512@2}/apps/app.veldane.desktop.png \
    usr/share/icons/hicolor/scalable/apps/app.veldane.desktop.svg \
    usr/share/doc/veldane-desktop/copyright usr/share/doc/veldane-desktop/changelog.gz \
    usr/share/man/man1/veldane-desktop.1.gz; do
    [ -e "$UNPACKED/$path" ] || { echo "missing: $path"; missing=1; }
  done
  [ -x "$UNPACKED/usr/bin/veldane-desktop" ] || { echo "usr/bin/veldane-desktop is not executable"; missing=1; }
  return "$missing"
}

# Files a build or a developer leaves: tests, benches, dev packages, caches, build trees.
holds_nothing_of_the_build() {
  local found
  found=$(cd "$UNPACKED" && find . \( -name test -o -name tests -o -name __tests__ -o -name bench \
    -o -name '*.test.mjs' -o -name '*.test.js' -o -name .cache -o -name CMakeFiles -o -name CMakeCache.txt \
    -o -name Makefile -o -name '*.o' -o -name '*.a' -o -name obj.target -o -name config.gypi \
    -o -name binding.gyp -o -name .package-lock.json -o -name typescript -o -name @types \
    -o -name jsconfig.json -o -name package-lock.json \) -print)
  [ -z "$found" ] || { echo "$found"; return 1; }
}

# No file names a place of this machine: the source tree, the build tree, npm's caches.
names_no_path_of_this_machine() {
  local place found=0
  for place in "$ROOT" "$BUILD_DIR" "$HOME/.npm" "$HOME/.cache" "$(realpath "$ROOT")"; do
    if grep -rlaF -- "$place" "$UNPACKED"; then
      echo "^ these name $place"
      found=1
    fi
  done
  return "$found"
}

check "lintian reports no error" lintian_accepts
sed 's/^/    /' "$WORK/lintian"
dpkg-deb -x "$DEB" "$UNPACKED"
check "the desktop entry validates" desktop-file-validate "$UNPACKED/usr/share/applications/app.veldane.desktop.desktop"
check "the AppStream metadata validates" \
  appstreamcli validate --no-net --explain "$UNPACKED/usr/share/metainfo/app.veldane.desktop.metainfo.xml"
check "the package has the installed layout" has_installed_layout
check "the package holds nothing of the build" holds_nothing_of_the_build
check "no file names a path of this machine" names_no_path_of_this_machine
# In a private network, X display and session bus, never on the desktop.
check "the unpacked app starts, shows its interface and ends cleanly" \
  env -u DISPLAY "$ROOT/tools/isolated" --display "$APP_TEST" "$UNPACKED"

echo "packaging: $PASSED passed, $FAILED failed"
[ "$FAILED" -eq 0 ]

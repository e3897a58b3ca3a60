#!/bin/sh
# Runs the given command on a private D-Bus session with its own GNOME keyring, in a home of its
# own: the tests meet a real secret service and never the user's keyring.
#   test/with-keyring.sh [--no-default-collection] COMMAND [ARG...]
# The keyring has an unlocked login collection as its default one; with --no-default-collection
# it has none, only the session collection that ends with the daemon, as on a desktop where
# nobody ever made a keyring. VELDANE_TEST_KEYRING tells the command which it meets.
set -eu
VELDANE_TEST_KEYRING=default-collection
if [ "${1:-}" = --no-default-collection ]; then
  VELDANE_TEST_KEYRING=no-default-collection
  shift
fi
export VELDANE_TEST_KEYRING
for tool in dbus-run-session gnome-keyring-daemon; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run ./dev setup (packages dbus-daemon, gnome-keyring)." >&2; exit 1; }
done
home=$(mktemp -d "${TMPDIR:-/tmp}/veldane-keyring-XXXXXX")
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
export XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# Given a password, the daemon makes and unlocks a login keyring with it; it ends with the bus.
exec dbus-run-session -- sh -c '
  if [ "$VELDANE_TEST_KEYRING" = default-collection ]; then
    printf veldane-test | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
  else
    gnome-keyring-daemon --components=secrets --daemonize >/dev/null
  fi
  exec "$@"' sh "$@"

#!/bin/sh
# Runs the given command on a private D-Bus session with its own unlocked GNOME keyring, in a
# home of its own: the tests meet a real secret service and never the user's keyring.
#   test/with-keyring.sh COMMAND [ARG...]
set -eu
for tool in dbus-run-session gnome-keyring-daemon; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run ./dev setup (packages dbus-daemon, gnome-keyring)." >&2; exit 1; }
done
home=$(mktemp -d "${TMPDIR:-/tmp}/veldane-keyring-XXXXXX")
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
export XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# The daemon makes and unlocks a login keyring with the password it reads; it ends with the bus.
exec dbus-run-session -- sh -c 'printf veldane-test | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null && exec "$@"' sh "$@"

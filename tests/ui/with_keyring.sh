#!/bin/sh
# Runs a command inside a private D-Bus session whose Secret Service is a
# freshly unlocked GNOME keyring kept in a throwaway home directory.
set -eu
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME=$home XDG_DATA_HOME=$home/.local/share XDG_RUNTIME_DIR=$home \
  dbus-run-session -- sh -c '
    printf %s tarvel-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    exec "$@"' sh "$@"

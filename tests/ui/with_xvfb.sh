#!/bin/sh
# Runs a command on a private X server (Xvfb, 1400x900) with Qt's X11
# platform, for tests that grab the screen and move the mouse with xdotool.
# Exits 77 (skipped) when Xvfb or xdotool is not installed.
set -eu
command -v Xvfb >/dev/null 2>&1 || { echo "Xvfb is not installed: skipped"; exit 77; }
command -v xdotool >/dev/null 2>&1 || { echo "xdotool is not installed: skipped"; exit 77; }
n=24
while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
tries=0
until [ -e "/tmp/.X11-unix/X$n" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ] || ! kill -0 "$server" 2>/dev/null; then echo "Xvfb did not start"; exit 1; fi
  sleep 0.1
done
DISPLAY=":$n" QT_QPA_PLATFORM=xcb "$@"

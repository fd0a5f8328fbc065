#!/bin/sh
# Runs a command on an X server of its own: starts Xvfb on a free display (the server picks the
# number and tells it through -displayfd), runs COMMAND with DISPLAY naming it, and ends the
# server however the command ends. Exits with the command's status, or 77 when Xvfb is not
# installed (the package xvfb, which scripts/setup.sh installs).
#   scripts/with_xvfb.sh COMMAND [ARGUMENT...]
set -u
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "with_xvfb: Xvfb is not installed (Debian's package xvfb, which scripts/setup.sh installs)" >&2
  exit 77
fi
work="$(mktemp -d)"
# The display number arrives on descriptor 3 once the server takes connections.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
i=0
while ! grep -q '^[0-9]' "$work/display" 2>/dev/null; do
  if ! kill -0 "$xvfb" 2>/dev/null || [ "$i" -ge 100 ]; then
    echo "with_xvfb: Xvfb did not start: $(cat "$work/xvfb.log")" >&2
    exit 1
  fi
  sleep 0.1
  i=$((i + 1))
done
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY
unset WAYLAND_DISPLAY
"$@"
status=$?
exit "$status"

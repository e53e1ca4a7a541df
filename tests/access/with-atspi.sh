#!/usr/bin/env bash
# Runs a test program as a screen reader meets it: on an X server of its own
# (Xvfb), with a session bus of its own and the accessibility bus that bus
# starts, accessibility on. Everything it starts is stopped when it ends, and the
# whole run is bounded in time. Without the packages it skips and says which.
#
#   tests/access/with-atspi.sh build/bin/test_access [gtest arguments]
set -uo pipefail

SKIP=77
missing=()
command -v Xvfb >/dev/null || missing+=(xvfb)
command -v dbus-run-session >/dev/null || missing+=(dbus)
[ -x /usr/libexec/at-spi-bus-launcher ] || missing+=(at-spi2-core)
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || missing+=(python3-pyatspi)
if [ ${#missing[@]} -gt 0 ]; then
  echo "SKIPPED: reading the program over AT-SPI needs ${missing[*]} (scripts/setup installs them)"
  exit "$SKIP"
fi

program="$1"
shift
here="$(cd "$(dirname "$0")" && pwd)"
run="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
  rm -rf "$run"
}
trap cleanup EXIT

# The X server picks a free display and tells it.
exec 9>"$run/display"
Xvfb -displayfd 9 -screen 0 1280x800x24 -nolisten tcp -noreset >"$run/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 9>&-
for _ in $(seq 100); do
  [ -s "$run/display" ] && break
  sleep 0.1
done
if [ ! -s "$run/display" ]; then
  echo "The X server did not start:"
  cat "$run/xvfb.log"
  exit 1
fi
display=":$(head -n1 "$run/display")"

# The session bus starts the accessibility bus (org.a11y.Bus) and its registry on first use.
DISPLAY="$display" \
  XDG_RUNTIME_DIR="$run" \
  QT_QPA_PLATFORM=xcb \
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
  QT_ACCESSIBILITY=1 \
  NO_AT_BRIDGE=0 \
  VELAN_ATSPI_READER="$here/atspi_reader.py" \
  timeout --kill-after=10 300 dbus-run-session -- "$program" "$@"
status=$?
if [ $status -eq 124 ]; then echo "The run took more than 300 s and was stopped."; fi
exit $status

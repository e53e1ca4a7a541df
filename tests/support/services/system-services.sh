#!/bin/bash
# The system services the DNS-SD tests need: the system bus and an Avahi daemon
# that sees only the loopback interface (in its own network namespace when the
# machine allows one), so nothing is ever announced on a real network.
#   system-services.sh start    start what is missing (safe to run again, and concurrently)
#   system-services.sh stop     stop what an earlier start started
#   system-services.sh status   0 when Avahi answers on the system bus
# Needs root (or password-less sudo) only when something has to be started or stopped.
# The daemons never inherit the lock, so a later stop or start can take it.
set -euo pipefail

STATE=/run/velan-test-services
NS=velan-test
LOCK=/run/lock/velan-test-services.lock

say() { echo "system-services: $*" >&2; }

bus_up() {
  dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetId >/dev/null 2>&1
}
avahi_up() {
  dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Avahi 2>/dev/null | grep -q 'boolean true'
}
wait_for() {  # wait_for CHECK TENTHS
  local i=0
  until "$1"; do
    i=$((i + 1))
    [ "$i" -le "$2" ] || return 1
    sleep 0.1
  done
}
# Running, and not a zombie waiting for a parent that never reaps it.
alive() {
  [ -n "${1:-}" ] && kill -0 "$1" 2>/dev/null || return 1
  local state
  state=$(sed -e 's/^.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)
  [ "$state" != Z ]
}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    return 0
  fi
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    exec sudo -n -E "$0" "$@"
  fi
  say "Avahi is not running and starting it needs root; the DNS-SD tests will be skipped"
  exit 1
}

start_bus() {
  bus_up && return 0
  command -v dbus-daemon >/dev/null || { say "dbus-daemon is not installed"; return 1; }
  mkdir -p /run/dbus
  # A pid file left by a bus that is gone blocks a new one.
  if [ -f /run/dbus/pid ] && ! alive "$(cat /run/dbus/pid 2>/dev/null)"; then
    rm -f /run/dbus/pid
  fi
  dbus-daemon --system --fork --print-pid >"$STATE/bus.pid" 9>&-
  wait_for bus_up 50 || { say "the system bus did not come up"; return 1; }
}

write_config() {
  cat >"$STATE/avahi.conf" <<'CONF'
[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000

[wide-area]
enable-wide-area=no

[publish]
publish-hinfo=no
publish-workstation=no
CONF
}

start_avahi() {
  avahi_up && return 0
  command -v avahi-daemon >/dev/null || { say "avahi-daemon is not installed"; return 1; }
  if [ -f /run/avahi-daemon/pid ] && ! avahi-daemon -c 2>/dev/null; then
    rm -f /run/avahi-daemon/pid
  fi
  write_config
  local args=(-f "$STATE/avahi.conf" --no-drop-root --no-chroot --no-rlimits -D)
  if { ip netns list 2>/dev/null | grep -qw "$NS"; } || ip netns add "$NS" 2>/dev/null; then
    ip -n "$NS" link set lo up
    echo "$NS" >"$STATE/netns"
    ip netns exec "$NS" avahi-daemon "${args[@]}" 9>&-
  else
    # No namespaces here (a container without the right): the config alone keeps it on loopback.
    say "no network namespace available; Avahi runs on loopback only"
    avahi-daemon "${args[@]}" 9>&-
  fi
  touch "$STATE/avahi.started"
  wait_for avahi_up 100 || { say "Avahi did not come up"; return 1; }
}

case "${1:-start}" in
status)
  avahi_up
  ;;
start)
  avahi_up && exit 0
  as_root "$@"
  mkdir -p "$STATE" "$(dirname "$LOCK")"
  exec 9>"$LOCK"
  flock 9
  start_bus
  start_avahi
  say "the system bus and Avahi (loopback only) are running"
  ;;
stop)
  [ -d "$STATE" ] || exit 0
  as_root "$@"
  exec 9>"$LOCK"
  flock 9
  if [ -f "$STATE/avahi.started" ]; then
    avahi-daemon -k 2>/dev/null || true
    rm -f "$STATE/avahi.started"
  fi
  if [ -f "$STATE/netns" ]; then
    ip netns delete "$(cat "$STATE/netns")" 2>/dev/null || true
    rm -f "$STATE/netns"
  fi
  if [ -f "$STATE/bus.pid" ]; then
    pid=$(cat "$STATE/bus.pid")
    if alive "$pid"; then
      kill "$pid"
      rm -f /run/dbus/pid
    fi
    rm -f "$STATE/bus.pid"
  fi
  ;;
*)
  echo "usage: $0 start|stop|status" >&2
  exit 2
  ;;
esac

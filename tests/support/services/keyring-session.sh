#!/bin/sh
# Starts a private session bus with an unlocked Secret Service (gnome-keyring)
# so keychain tests never touch the user's own keyring.
#   keyring-session.sh DIR     DIR: an empty private folder the caller removes later
# Prints DBUS_SESSION_BUS_ADDRESS=... and BUS_PID=...; stopping the bus (by that
# pid) also ends the keyring.
set -eu
dir=$1
for tool in dbus-daemon dbus-send gnome-keyring-daemon; do
  command -v "$tool" >/dev/null 2>&1 || { echo "missing program: $tool" >&2; exit 2; }
done
mkdir -p "$dir/home" "$dir/runtime"
chmod 700 "$dir" "$dir/home" "$dir/runtime"
export HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime"
export XDG_DATA_HOME="$dir/home/.local/share" XDG_CONFIG_HOME="$dir/home/.config"
unset GNOME_KEYRING_CONTROL SSH_AUTH_SOCK || true

out=$(dbus-daemon --session --fork --nopidfile --address="unix:path=$dir/bus" --print-address=1 --print-pid=1)
address=$(printf '%s\n' "$out" | sed -n 1p)
pid=$(printf '%s\n' "$out" | sed -n 2p)
export DBUS_SESSION_BUS_ADDRESS="$address"

printf 'velan-test' | gnome-keyring-daemon --unlock --components=secrets >/dev/null

# The keyring registers on the bus shortly after it forks.
i=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do
  i=$((i + 1))
  if [ "$i" -gt 50 ]; then
    kill "$pid" 2>/dev/null || true
    echo "the keyring did not appear on the private bus" >&2
    exit 3
  fi
  sleep 0.1
done
echo "DBUS_SESSION_BUS_ADDRESS=$address"
echo "BUS_PID=$pid"

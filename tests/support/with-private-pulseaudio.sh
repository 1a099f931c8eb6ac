#!/bin/sh
# Runs a test program against a sound server of its own: a PulseAudio daemon with one null sink
# (a sound card that plays into nothing), reached only through a socket in a temporary folder, so
# that the sound server of the user running the tests is never used. The program and its `pactl`
# find it through PULSE_SERVER; without pulseaudio or pactl it runs with PULSE_SERVER unset, and a
# test that needs the server skips (which its CTest entry counts as a failure).
#
# As root (CI) the daemon only warns that it is not meant to run as root: that applies to a daemon
# serving a desktop's users. `--system` is not needed, and not wanted: this one serves the test's
# own processes alone, with its own runtime folder, home and socket, no configuration files (-n),
# and no D-Bus session (it would otherwise try to start one under an X display).
set -u
for tool in pulseaudio pactl; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "with-private-pulseaudio: $tool is not installed" >&2
        unset PULSE_SERVER
        exec "$@"
    fi
done
home=$(mktemp -d) || exit 1
daemon=
cleanup() {
    if [ -n "$daemon" ]; then
        kill "$daemon" 2>/dev/null
        wait "$daemon" 2>/dev/null
    fi
    rm -rf "$home"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
mkdir -m 700 "$home/runtime" || exit 1
socket=$home/runtime/native
env -u DISPLAY HOME="$home" XDG_RUNTIME_DIR="$home/runtime" PULSE_RUNTIME_PATH="$home/runtime" \
    XDG_CONFIG_HOME="$home/.config" DBUS_SESSION_BUS_ADDRESS="unix:path=$home/no-bus" \
    pulseaudio --daemonize=no -n --exit-idle-time=-1 --use-pid-file=no --log-target=stderr \
    -L module-null-sink -L "module-native-protocol-unix auth-anonymous=1 socket=$socket" \
    >"$home/daemon.log" 2>&1 &
daemon=$!
export PULSE_SERVER="unix:$socket"
# Up to about 20 s for a busy machine; the daemon answers within a fraction of a second.
tries=0
until pactl info >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ] || ! kill -0 "$daemon" 2>/dev/null; then
        echo "with-private-pulseaudio: the sound server did not start:" >&2
        cat "$home/daemon.log" >&2
        unset PULSE_SERVER
        break
    fi
    sleep 0.1
done
"$@"
status=$?
exit "$status"

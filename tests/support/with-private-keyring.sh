#!/bin/sh
# Runs a test program against a keyring of its own: a private D-Bus session bus with a fresh
# gnome-keyring, unlocked with a throwaway password, in a temporary home and runtime folder, so
# that the keyring of the user running the tests is never read, unlocked or written. The program
# sees QUORIN_PRIVATE_KEYRING=1, or QUORIN_KEYRING_MISSING=<tool> when a tool is not installed.
set -u
for tool in dbus-run-session gnome-keyring-daemon; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        QUORIN_KEYRING_MISSING=$tool exec "$@"
    fi
done
home=$(mktemp -d) || exit 1
trap 'rm -rf "$home"' EXIT
trap 'exit 130' INT TERM
mkdir -m 700 "$home/runtime" || exit 1
# A daemon already running for the user is found through these; the test must start its own.
unset GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache \
XDG_RUNTIME_DIR=$home/runtime QUORIN_PRIVATE_KEYRING=1 \
    dbus-run-session -- sh -c 'printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; exec "$@"' sh "$@"

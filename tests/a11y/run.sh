#!/usr/bin/env bash
# The accessibility walk on the real stack: an X server (Xvfb), a D-Bus session and the
# accessibility bus, the program, the stand-in exchange. Arguments: program, stand-in, scratch
# folder. Without the tools a developer's run is skipped (77); CI must have them.
set -uo pipefail
program=$1 standin=$2 scratch=$3
missing=
for tool in xvfb-run dbus-run-session openbox /usr/libexec/at-spi-bus-launcher; do
    command -v "$tool" >/dev/null || missing+=" $tool"
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || missing+=" python3-pyatspi"
if [ -n "$missing" ]; then
    echo "missing:$missing (Debian: xvfb xauth openbox dbus-x11 at-spi2-core python3-pyatspi)"
    [ "${CI:-}" = true ] && exit 1
    exit 77
fi
rm -rf "$scratch" && mkdir -p "$scratch"
here=$(cd "$(dirname "$0")" && pwd)
# A window manager gives each new window the keyboard, as on a desktop. The bus launcher
# serves org.a11y.Bus on the session bus until the session ends.
exec timeout 240 xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- bash -c '
    openbox --sm-disable &
    /usr/libexec/at-spi-bus-launcher --launch-immediately &
    sleep 1
    /usr/bin/python3 "$0" "$@"' "$here/walk.py" "$program" "$standin" "$scratch/home"

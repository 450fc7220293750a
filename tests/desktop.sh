#!/usr/bin/env bash
# The desktop entry and the AppStream description pass their validators, and the icon they name
# is there in every size the desktop entry may be shown in.
set -u
src=$1
bin=$2
for tool in desktop-file-validate appstreamcli; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is missing (Debian packages desktop-file-utils, appstream)"
        exit 77
    fi
done
fail=0
desktop-file-validate "$src/resources/desktop/de.orvan.vuv.desktop" || fail=1
appstreamcli validate --no-net --explain "$bin/resources/desktop/de.orvan.vuv.metainfo.xml" || fail=1
for size in 16 22 24 32 48 64 128 256; do
    png="$src/resources/desktop/icons/hicolor/${size}x${size}/apps/orvan-vuv.png"
    # Width and height stand in the PNG header at bytes 16 to 23, most significant byte first.
    read -r -a b <<<"$(od -An -tu1 -j16 -N8 "$png" 2>/dev/null)"
    width=$(( (${b[0]:-0} << 24) + (${b[1]:-0} << 16) + (${b[2]:-0} << 8) + ${b[3]:-0} ))
    height=$(( (${b[4]:-0} << 24) + (${b[5]:-0} << 16) + (${b[6]:-0} << 8) + ${b[7]:-0} ))
    if [ "$width" != "$size" ] || [ "$height" != "$size" ]; then
        echo "$png is not a ${size}x${size} PNG"
        fail=1
    fi
done
[ -f "$src/resources/desktop/icons/hicolor/scalable/apps/orvan-vuv.svg" ] || { echo "no SVG icon"; fail=1; }
exit $fail

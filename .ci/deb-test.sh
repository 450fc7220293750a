#!/usr/bin/env bash
# Builds the Debian package from a finished build folder, installs it with apt-get as a user of
# the package would, runs both installed programs (the version, a new database, a list, a report
# that needs the installed report definitions), removes it again and checks that none of its
# files is left. Needs root (CI runs as root).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
export DEBIAN_FRONTEND=noninteractive
if [ "$(id -u)" = 0 ]; then SUDO=; else SUDO=sudo; fi

(cd "$build" && rm -f orvan-vuv_*.deb && cpack -G DEB >/dev/null)
deb=$(ls "$build"/orvan-vuv_*_*.deb)
echo "package: $(basename "$deb")"
dpkg-deb -f "$deb" Depends
$SUDO apt-get install -y -qq "$deb" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
# The installed programs, not the build tree's.
run() { env -u LD_LIBRARY_PATH PATH=/usr/bin:/bin "$@"; }
run orvan-vuv --version
run orvan-vuv-cli --version
run orvan-vuv-cli create "$work/Test.mdb"
run orvan-vuv-cli list --db "$work/Test.mdb"
run orvan-vuv-cli report overview --db "$work/Test.mdb" --from 1.1.2026 --to 31.12.2026 \
    --pdf "$work/Übersicht.pdf"
test -s "$work/Übersicht.pdf"
test -f /usr/share/applications/de.orvan.vuv.desktop
test -f /usr/share/icons/hicolor/48x48/apps/orvan-vuv.png
test -f /usr/share/man/man1/orvan-vuv-cli.1

files=$(dpkg-query -L orvan-vuv)
$SUDO apt-get remove -y -qq orvan-vuv >/dev/null
left=0
while IFS= read -r f; do
    if [ -f "$f" ] || [ -L "$f" ]; then
        echo "left behind after removal: $f"
        left=1
    fi
done <<<"$files"
if dpkg-query -W -f='${Status}\n' orvan-vuv 2>/dev/null | grep -q 'config-files'; then
    echo "configuration files left behind after removal"
    left=1
fi
[ "$left" = 0 ] && echo "package installed, ran and removed cleanly"
exit $left

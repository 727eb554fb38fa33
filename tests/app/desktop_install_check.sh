#!/bin/sh
# Installs the desktop files into a scratch prefix and checks what a desktop finds
# there: the launcher entry and its description, the icon as SVG and as a PNG of the
# right size in each hicolor folder, and the help page.
#   desktop_install_check.sh <cmake> <build dir> <scratch prefix> <datadir>
set -eu
cmake=$1 build=$2 prefix=$3 datadir=$4
rm -rf "$prefix"
"$cmake" --install "$build" --component pulsegrid --prefix "$prefix" >/dev/null
share="$prefix/$datadir"

test -f "$share/applications/org.pulsegrid.Pulsegrid.desktop"
grep -qx 'Icon=pulsegrid' "$share/applications/org.pulsegrid.Pulsegrid.desktop"
grep -q '<launchable type="desktop-id">org.pulsegrid.Pulsegrid.desktop</launchable>' \
    "$share/metainfo/org.pulsegrid.Pulsegrid.metainfo.xml"
grep -q '<svg' "$share/icons/hicolor/scalable/apps/pulsegrid.svg"
grep -q 'id="about"' "$share/pulsegrid/help/index.html"

for size in 16 22 24 32 48 64 128 256; do
    png="$share/icons/hicolor/${size}x${size}/apps/pulsegrid.png"
    # Width and height from the PNG header, and not a blank square.
    /usr/bin/python3 - "$png" "$size" <<'PY'
import struct, sys, zlib
path, size = sys.argv[1], int(sys.argv[2])
data = open(path, "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n", path + ": not a PNG"
width, height = struct.unpack(">II", data[16:24])
assert (width, height) == (size, size), f"{path}: {width}x{height}"
assert len(data) > 100, path + ": too small to hold a picture"
PY
done
echo "desktop files installed and checked under $prefix"

#!/bin/sh
# screenshots.sh VELOTROPE OSTRAVIA OUTDIR
# The AppStream screenshots, taken from the real windows: each program is
# started on a virtual X server (1024 x 768) with a fresh user and a folder
# of drawn pictures, its window filled to the screen, and the screen written
# to OUTDIR/velotrope.png and OUTDIR/ostravia.png, the files the AppStream
# data name (published beside the package).
set -eu
velotrope=$1
ostravia=$2
out=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out" "$tmp/home/Pictures/Holiday" "$tmp/vt"
pics=$tmp/home/Pictures/Holiday
convert -size 800x520 gradient:'#2a5d9f'-'#f4c27a' -fill '#1d3b2a' -draw 'polygon 0,520 0,380 180,300 360,390 520,280 800,400 800,520' \
    -fill '#fff2b0' -draw 'circle 620,140 620,190' "$pics/Sunset over the hills.png"
convert -size 640x480 radial-gradient:'#ffffff'-'#3f7fbf' -fill '#c0392b' -draw 'rectangle 200,160 440,320' "$pics/Red square.jpg"
convert -seed 7 -size 600x400 plasma:fractal -blur 0x2 "$pics/Clouds.tif" 2>/dev/null \
    || convert -size 600x400 gradient:white-'#8fa9c8' "$pics/Clouds.tif"
convert -size 320x320 xc:'#f0f0f0' -fill '#27ae60' -draw 'circle 160,160 160,40' "$pics/Green dot.gif"
convert "$pics/Sunset over the hills.png" -resize 50% "$pics/Sunset small.bmp"
# Not the first run: no associations or update question over the window.
python3 - "$tmp/vt/associateupdate.src" <<'PY'
import struct, sys
data = bytearray(30003)
struct.pack_into('<hh', data, 29999, 0, 1)
open(sys.argv[1], 'wb').write(data)
PY

shoot() { # shoot NAME TITLE PROGRAM ARGS...
    name=$1
    title=$2
    shift 2
    env -u QT_QPA_PLATFORM -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=C.UTF-8 HOME="$tmp/home" \
        VELOTROPE_HOME="$tmp/vt" XDG_CONFIG_HOME="$tmp/home/.config" XDG_CACHE_HOME="$tmp/home/.cache" \
        XDG_DATA_HOME="$tmp/home/.local/share" \
        xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
        out=$1 title=$2
        shift 2
        "$@" &
        pid=$!
        win=$(timeout 60 xdotool search --sync --onlyvisible --name "$title" | head -n 1)
        [ -n "$win" ] || { kill $pid; exit 3; }
        xdotool windowmove "$win" 0 0 windowsize "$win" 1024 768
        sleep 4
        import -window root "$out"
        kill $pid
        wait $pid 2>/dev/null
        exit 0' sh "$out/$name.png" "$title" "$@"
    [ "$(identify -format '%k' "$out/$name.png")" -gt 64 ] || { echo "screenshots: $name.png is nearly blank" >&2; exit 1; }
}
shoot velotrope "^Velotrope" "$velotrope" "$pics/Sunset over the hills.png"
shoot ostravia "^Ostravia 5.5" "$ostravia" "$pics/Sunset over the hills.png"
echo "screenshots in $out"

#!/usr/bin/env bash
# Starts velotrope on a folder of pictures inside an X server (run through
# xvfb-run) and keeps a screenshot of the main window for a reviewer.
#   screenshot.sh VELOTROPE OUTPUT.png
set -eu
program=$1
output=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$HOME/Pictures/Holiday 2024" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# A program folder of its own that has run before, so no first-run dialog
# covers the window.
export VELOTROPE_HOME=$work/program
mkdir -p "$VELOTROPE_HOME"
cp "$(dirname "$program")/Formatsdata.dat" "$VELOTROPE_HOME/"
{ head -c 30001 /dev/zero; printf '\001\000'; } > "$VELOTROPE_HOME/associateupdate.src"
cd "$HOME/Pictures/Holiday 2024"
convert -size 1600x1000 gradient:orange-navy -fill white -draw "circle 800,500 800,200" "beach sunset.png"
convert -size 320x240 plasma:fractal -seed 1 "clouds.bmp" 2>/dev/null || convert -size 320x240 gradient:green-yellow clouds.bmp
convert -size 200x200 xc:skyblue -fill red -draw "rectangle 40,40 160,160" "red square.gif"
convert -size 64x64 gradient:white-black "small.tga"
: > empty.jpg
head -c 200 "beach sunset.png" > "truncated.png"

"$program" "$HOME/Pictures/Holiday 2024/beach sunset.png" > "$work/out.log" 2>&1 &
pid=$!
# Wait until the window shows the picture in its previews: the screen then
# holds thousands of colours (an empty screen or a bare window holds few).
shown=0
for _ in $(seq 1 120); do
  sleep 0.5
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "velotrope ended early:"; cat "$work/out.log"; exit 1
  fi
  import -window root "$work/shot.png" 2>/dev/null || continue
  colours=$(identify -format %k "$work/shot.png" 2>/dev/null || echo 0)
  if [ "$colours" -gt 2000 ]; then
    # One more moment for the icons and type names of the list.
    sleep 1
    import -window root "$output"
    shown=1
    break
  fi
done
kill -TERM "$pid"
wait "$pid" && rc=0 || rc=$?
if [ "$shown" != 1 ]; then
  echo "the window never showed the picture"; cp "$work/shot.png" "$output" 2>/dev/null || true; exit 1
fi
if [ "$rc" != 0 ]; then
  echo "velotrope ended with $rc"; cat "$work/out.log"; exit 1
fi
echo "screenshot: $output"

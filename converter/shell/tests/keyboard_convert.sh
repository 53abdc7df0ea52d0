#!/usr/bin/env bash
# A new user's first conversion in a real X server (run through xvfb-run):
# the built program starts as the README starts it (no VELOTROPE_HOME, a
# fresh account with a Pictures folder), three files are ticked with the
# keyboard and converted with "Convert selected files" (F3). The outputs must
# appear in ~/Pictures, the settings under ~/.config/velotrope, and the
# progress window must lie wholly on the screen.
#   keyboard_convert.sh BUILD_CONVERTER_FOLDER
set -eu
built=$1
work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$work/out.log" ] && cat "$work/out.log"; exit 1; }

export QT_QPA_PLATFORM=xcb
export HOME=$work/home XDG_RUNTIME_DIR=$work/run
unset VELOTROPE_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME
mkdir -p "$HOME/Pictures" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# The program as built, in a folder of its own: whatever an earlier run left
# beside the build's copy (an old settings file would be taken over) stays out.
mkdir "$work/program"
cp "$built/velotrope" "$built"/velotrope-*.so "$built/Formatsdata.dat" "$work/program/"
# Not the first run: no associations or update dialog covers the window.
mkdir -p "$HOME/.config/velotrope"
{ head -c 30001 /dev/zero; printf '\001\000'; } > "$HOME/.config/velotrope/associateupdate.src"

cd "$HOME/Pictures"
convert -size 320x200 gradient:orange-navy "a sunset.png"
convert -size 200x200 xc:skyblue -fill red -draw "rectangle 40,40 160,160" "b square.bmp"
convert -size 64x64 gradient:white-black "c ramp.tga"
convert -size 50x50 xc:green "d not ticked.png"

"$work/program/velotrope" > "$work/out.log" 2>&1 &
pid=$!
wid=$(timeout 60 xdotool search --sync --onlyvisible --name '^Velotrope v5.0$' | head -1) || fail "no main window"
# The list is filled once its rows carry their type names.
sleep 3
kill -0 "$pid" 2>/dev/null || fail "velotrope ended early"
xdotool windowfocus --sync "$wid" 2>/dev/null || true
# The keyboard starts in the file list: Home makes the first row current,
# Space ticks it, Down goes to the next.
xdotool key --window "$wid" --delay 250 Home space Down space Down space
sleep 1
xdotool key --window "$wid" F3

for _ in $(seq 1 60); do
  n=$(ls "$HOME/Pictures" | grep -cE '^(a sunset|b square|c ramp)\.(gif|jpg)$' || true)
  [ "$n" = 6 ] && break
  sleep 0.5
done
ls -la "$HOME/Pictures"
[ "$n" = 6 ] || fail "expected 6 outputs in ~/Pictures, found $n"
[ ! -e "$HOME/Pictures/d not ticked.gif" ] || fail "an unticked file was converted"

# The progress window: wholly on the 1280 x 1000 screen.
pw=$(xdotool search --onlyvisible --name '^Converting \.\.\.$' | head -1) || fail "no progress window"
eval "$(xdotool getwindowgeometry --shell "$pw")"
echo "progress window at $X,$Y size ${WIDTH}x$HEIGHT"
[ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le 1280 ] && [ $((Y + HEIGHT)) -le 1000 ] \
  || fail "the progress window leaves the screen"

kill -TERM "$pid"
wait "$pid" && rc=0 || rc=$?
pid=
[ "$rc" = 0 ] || fail "velotrope ended with $rc"
[ -s "$HOME/.config/velotrope/vt50.cfg" ] || fail "no settings file in ~/.config/velotrope"
[ ! -e "$work/program/vt50.cfg" ] || fail "settings written beside the program"
echo "ok: ticked with the keyboard, converted into ~/Pictures"

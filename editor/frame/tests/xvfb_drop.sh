#!/bin/sh
# Drag and drop between two real editors on a virtual X display: the first
# shows a picture, its drag grip is dragged onto the second one's window,
# and the second opens the dropped file.
#   xvfb_drop.sh PATH-TO-OSTRAVIA
# Exit 77 (skipped) when the X tools are missing.
set -eu

prog=$1
for tool in xvfb-run xdotool convert; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is missing"; exit 77; }
done

if [ "${2:-}" != "--inside" ]; then
  exec xvfb-run -a -s "-screen 0 1280x900x24" sh "$0" "$prog" --inside
fi

export QT_QPA_PLATFORM=xcb OSTRAVIA_TEST_HOOKS=1
dir=$(mktemp -d)
export XDG_CACHE_HOME="$dir/cache" XDG_CONFIG_HOME="$dir/config"
pids=
cleanup() {
  for p in $pids; do kill "$p" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  exit 1
}

# ask FD OUT COMMAND: sends the command to an editor and prints its answer.
ask() {
  before=$(wc -l < "$2")
  echo "$3" >&"$1"
  i=0
  while [ "$(wc -l < "$2")" -le "$before" ]; do
    i=$((i + 1))
    [ "$i" -lt 200 ] || fail "no answer to \"$3\""
    sleep 0.05
  done
  tail -n 1 "$2"
}

convert -size 60x40 gradient:red-blue "$dir/picture.png"
mkfifo "$dir/a.in" "$dir/b.in"
: > "$dir/a.out"
: > "$dir/b.out"
"$prog" < "$dir/a.in" > "$dir/a.out" 2>"$dir/a.err" &
pids="$pids $!"
exec 3> "$dir/a.in"
"$prog" "$dir/picture.png" < "$dir/b.in" > "$dir/b.out" 2>"$dir/b.err" &
pids="$pids $!"
exec 4> "$dir/b.in"

[ "$(ask 3 "$dir/a.out" "place 0 0 620 800")" = ok ] || fail "the first editor does not answer"
[ "$(ask 4 "$dir/b.out" "place 660 0 620 800")" = ok ] || fail "the second editor does not answer"
sleep 1
[ "$(ask 3 "$dir/a.out" names)" = "" ] || fail "the first editor has a document already"
[ "$(ask 4 "$dir/b.out" names)" = "$dir/picture.png" ] || fail "the second editor did not open the picture"
set -- $(ask 4 "$dir/b.out" grip)
gx=$1 gy=$2
set -- $(ask 3 "$dir/a.out" center)
tx=$1 ty=$2

# A user's drag: press on the grip, move in steps, release over the window.
xdotool mousemove "$gx" "$gy"
sleep 0.2
xdotool mousedown 1
for step in 1 2 3 4 5 6 7 8 9 10; do
  xdotool mousemove $((gx + (tx - gx) * step / 10)) $((gy + (ty - gy) * step / 10))
  sleep 0.1
done
sleep 0.3
xdotool mouseup 1

i=0
while [ "$(ask 3 "$dir/a.out" names)" != "$dir/picture.png" ]; do
  i=$((i + 1))
  [ "$i" -lt 50 ] || fail "the dropped file did not open (names: $(ask 3 "$dir/a.out" names))"
  sleep 0.1
done
[ -z "${SHOT:-}" ] || import -window root "$SHOT"
ask 3 "$dir/a.out" quit >/dev/null
ask 4 "$dir/b.out" quit >/dev/null
echo "drop: ok"

#!/bin/sh
# The real editor on a virtual X display, driven by keys as a user would:
# open two documents from the command line, draw on one, Ctrl+S, draw on
# the other, Ctrl+Q and Cancel (everything stays open), Ctrl+Q and Discard
# (the program ends). The saved file holds the drawing; the discarded one
# is as it was.
#   xvfb_session.sh PATH-TO-OSTRAVIA
# Exit 77 (skipped) when the X tools are missing.
set -eu

prog=$1
for tool in xvfb-run xdotool convert identify; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is missing"; exit 77; }
done

if [ "${2:-}" != "--inside" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1000x24" sh "$0" "$prog" --inside
fi

export QT_QPA_PLATFORM=xcb
dir=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  exit 1
}

# Waits up to $2 seconds for a window whose name matches $1; prints its id.
wait_window() {
  i=0
  while [ "$i" -lt $(($2 * 10)) ]; do
    w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) || true
    if [ -n "$w" ]; then
      echo "$w"
      return 0
    fi
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

# Waits until no visible window matches $1.
wait_gone() {
  i=0
  while [ "$i" -lt $(($2 * 10)) ]; do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

alive() { kill -0 "$pid" 2>/dev/null; }

convert -size 64x48 xc:'#336699' "$dir/a.png"
convert -size 64x48 xc:'#993366' "$dir/b.png"
cp "$dir/a.png" "$dir/a-before.png"
cp "$dir/b.png" "$dir/b-before.png"

HOME=$dir XDG_CONFIG_HOME=$dir/config "$prog" "$dir/a.png" "$dir/b.png" >"$dir/log" 2>&1 &
pid=$!

# The splash (3 s) comes first.
sleep 3.2
frame=$(wait_window '^Ostravia 5.5' 30) || fail "the frame did not appear"
sleep 1.5
xdotool windowfocus --sync "$frame"

# Draw on the active document (b.png, opened last): select all, Delete
# clears it to the background colour (white).
xdotool key ctrl+a Delete
sleep 0.3
# Ctrl+S: the PNG parameters page asks once for a file opened here; Return
# confirms it and the file is written under its own name.
xdotool key ctrl+s
dialog=$(wait_window '^Parameters preview' 10) || fail "Ctrl+S showed no parameters page"
xdotool windowfocus --sync "$dialog" key Return
wait_gone '^Parameters preview' 10 || fail "the parameters page did not close"
sleep 0.5
[ "$(identify -format '%[fx:mean]' "$dir/b.png")" = 1 ] || fail "b.png was not saved with the drawing"

# The other document: Ctrl+Tab, draw.
xdotool windowfocus --sync "$frame"
xdotool key ctrl+Tab
sleep 0.3
xdotool key ctrl+a Delete
sleep 0.3

# Ctrl+Q, Cancel: the program and both documents stay.
xdotool key ctrl+q
question=$(wait_window '^Confirmation' 10) || fail "Ctrl+Q asked nothing about the changed document"
xdotool windowfocus --sync "$question" key Escape
wait_gone '^Confirmation' 10 || fail "Cancel did not close the question"
sleep 1
alive || fail "Cancel did not stop the exit"

# Ctrl+Q again asks again (the document is still open); Discard ends it.
xdotool windowfocus --sync "$frame"
xdotool key ctrl+q
question=$(wait_window '^Confirmation' 10) || fail "the second Ctrl+Q asked nothing: a document was closed by Cancel"
xdotool windowfocus --sync "$question" key alt+d
i=0
while alive && [ "$i" -lt 100 ]; do
  sleep 0.1
  i=$((i + 1))
done
alive && fail "Discard did not end the program"
wait "$pid" || fail "the program ended with an error: $(cat "$dir/log")"
pid=

cmp -s "$dir/a.png" "$dir/a-before.png" || fail "the discarded document's file changed"
[ "$(identify -format '%[fx:mean]' "$dir/b.png")" = 1 ] || fail "b.png lost its saved drawing"
echo "ok"

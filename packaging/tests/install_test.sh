#!/bin/sh
# install_test.sh BUILD_DIR SCREENSHOT
# Installs the built tree into a temporary DESTDIR with the prefix /usr and
# checks what a user gets: the layout, the desktop entries and AppStream data
# as the desktop's own validators see them, the manual pages, the installed
# converter converting without a window from another folder, and the
# installed editor on a real X server (its screenshot is kept at SCREENSHOT
# for a reviewer). Nothing may be written beside the installed programs.
set -eu
build=$1
shot=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

dest=$tmp/root
DESTDIR=$dest cmake --install "$build" --prefix /usr >"$tmp/install.log" || { cat "$tmp/install.log"; fail "install"; }
usr=$dest/usr

# ---- layout
for f in bin/velotrope bin/ostravia \
         lib/velotrope/velotrope-gui.so lib/velotrope/velotrope-ext.so \
         share/velotrope/Formatsdata.dat share/velotrope/help/1-1.htm share/ostravia/help/index.html \
         share/applications/net.velotrope.velotrope.desktop share/applications/net.velotrope.ostravia.desktop \
         share/bash-completion/completions/velotrope \
         share/metainfo/net.velotrope.velotrope.metainfo.xml share/metainfo/net.velotrope.ostravia.metainfo.xml \
         share/man/man1/velotrope.1.gz share/man/man1/ostravia.1.gz \
         share/doc/velotrope/copyright share/doc/velotrope/changelog.gz \
         share/icons/hicolor/scalable/apps/velotrope.svg share/icons/hicolor/scalable/apps/ostravia.svg; do
    [ -s "$usr/$f" ] || fail "missing $f"
done
# Only the two programs in bin/: help and data live under share/.
extra=$(ls "$usr/bin" | grep -v -x -e velotrope -e ostravia || true)
[ -z "$extra" ] || fail "more than the programs in bin/: $extra"
for program in velotrope ostravia; do
    for size in 16 22 24 32 48 64 128 256; do
        icon=$usr/share/icons/hicolor/${size}x${size}/apps/$program.png
        [ "$(identify -format '%wx%h' "$icon")" = "${size}x${size}" ] || fail "icon $icon is not ${size}x${size}"
    done
done

# ---- what the desktop reads
# Each desktop entry is named after its AppStream ID, which launches it.
apps=$usr/share/applications
desktop-file-validate "$apps/net.velotrope.velotrope.desktop" "$apps/net.velotrope.ostravia.desktop" \
    || fail "desktop-file-validate"
for program in velotrope ostravia; do
    entry=$apps/net.velotrope.$program.desktop
    grep -q '^MimeType=.*image/png;' "$entry" || fail "$program's entry opens no PNG"
    grep -q '^MimeType=.*image/bmp;' "$entry" || fail "$program's entry opens no BMP"
    grep -q "^StartupWMClass=$program\$" "$entry" || fail "$program's entry has no StartupWMClass"
    grep -q "<launchable type=\"desktop-id\">net.velotrope.$program.desktop</launchable>" \
        "$usr/share/metainfo/net.velotrope.$program.metainfo.xml" || fail "$program's AppStream file launches another entry"
    for lang in de fr; do
        grep -q "^GenericName\[$lang\]=" "$entry" || fail "$program's entry has no $lang name"
        grep -q "<summary xml:lang=\"$lang\">" "$usr/share/metainfo/net.velotrope.$program.metainfo.xml" \
            || fail "$program's AppStream file has no $lang summary"
    done
done
grep -q '^Exec=velotrope --open %f$' "$apps/net.velotrope.velotrope.desktop" || fail "velotrope's entry Exec"
# OpenEXR is read through a coder the package only recommends.
if grep -q '^MimeType=.*image/x-exr;' "$apps/net.velotrope.velotrope.desktop"; then
    fail "velotrope's entry claims OpenEXR files"
fi
appstreamcli validate --pedantic --no-net "$usr/share/metainfo/"*.metainfo.xml >"$tmp/appstream.log" 2>&1 \
    || { cat "$tmp/appstream.log"; fail "appstreamcli validate"; }
for program in velotrope ostravia; do
    MANWIDTH=80 man -l "$usr/share/man/man1/$program.1.gz" 2>/dev/null >"$tmp/$program.man" || fail "man $program"
    grep -q -- '--version' "$tmp/$program.man" || fail "the manual page of $program lists no options"
done
grep -q -- '--batch' "$tmp/velotrope.man" || fail "the manual page of velotrope lacks --batch"

# ---- the installed programs, started from an unrelated folder with a
# fresh user; what lies beside them must not change.
before=$(cd "$dest" && find . | sort)
home=$tmp/home
work=$tmp/work
mkdir -p "$home" "$work"
convert -size 40x30 gradient:red-blue BMP3:"$work/sky.bmp"
convert -size 24x24 xc:white -fill black -draw 'circle 12,12 12,4' "$work/dot.gif"
run() { env -u QT_QPA_PLATFORM -u VELOTROPE_HOME -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME="$home" "$@"; }
# xpm goes through the extended-format module, a metafile source through the
# painter module: both are found in lib/velotrope from the executable.
(cd / && run "$usr/bin/velotrope" --batch --to png,xpm,wmf --out "$work/out" "$work/sky.bmp" "$work/dot.gif") \
    >"$tmp/batch.log" 2>&1 || { cat "$tmp/batch.log"; fail "velotrope --batch"; }
for f in sky.png sky.xpm sky.wmf dot.png dot.xpm dot.wmf; do
    [ -s "$work/out/$f" ] || { cat "$tmp/batch.log"; fail "velotrope --batch made no $f"; }
done
(cd / && run "$usr/bin/velotrope" --batch --to png --out "$work/again" "$work/out/sky.wmf") \
    >"$tmp/batch2.log" 2>&1 || { cat "$tmp/batch2.log"; fail "velotrope --batch from a metafile"; }
identify "$work/again/sky.png" >/dev/null 2>&1 || fail "the metafile was not converted to a readable PNG"

# The editor on a real X server, opening a picture as a file manager does.
rm -f "$shot"
(cd / && run xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
    "$1" "$2" &
    pid=$!
    win=$(timeout 40 xdotool search --sync --onlyvisible --name "^Ostravia 5.5" | head -n 1)
    [ -n "$win" ] || { kill $pid; exit 3; }
    sleep 2
    import -window root "$3"
    xprop -id "$win" WM_CLASS >"$4"
    kill $pid
    wait $pid 2>/dev/null
    exit 0' sh "$usr/bin/ostravia" "$work/sky.bmp" "$shot" "$tmp/wmclass") >"$tmp/xvfb.log" 2>&1 \
    || { cat "$tmp/xvfb.log"; fail "ostravia did not show its window"; }
# The desktop ties the window to its entry by StartupWMClass.
grep -q '"ostravia"' "$tmp/wmclass" || fail "the window's WM_CLASS does not hold the entry's StartupWMClass: $(cat "$tmp/wmclass")"
colours=$(identify -format '%k' "$shot")
[ "$colours" -gt 16 ] || fail "the screenshot of ostravia is nearly blank ($colours colours)"

after=$(cd "$dest" && find . | sort)
[ "$before" = "$after" ] || { echo "$before" >"$tmp/a"; echo "$after" >"$tmp/b"; diff "$tmp/a" "$tmp/b" >&2; fail "files were written into the installation"; }
echo "installed layout, desktop data, manual pages and both programs checked"

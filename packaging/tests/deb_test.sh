#!/bin/sh
# deb_test.sh BUILD_DIR CMAKE
# Builds the Debian package from the already built tree into a temporary
# folder, checks its contents and control fields with dpkg-deb, and runs
# lintian on it: errors fail the test (warnings are printed only).
set -eu
build=$1
cmake=$2
cpack=$(dirname "$cmake")/cpack
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The package lands in packages/ under the folder cpack runs in.
(cd "$tmp" && "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$tmp") >"$tmp/cpack.log" 2>&1 \
    || { cat "$tmp/cpack.log"; fail "cpack"; }
deb=$(ls "$tmp"/packages/velotrope_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { cat "$tmp/cpack.log"; fail "no velotrope_*.deb"; }

dpkg-deb --contents "$deb" | awk '{print $6}' >"$tmp/contents"
for f in ./usr/bin/velotrope ./usr/bin/ostravia ./usr/lib/velotrope/velotrope-gui.so \
         ./usr/lib/velotrope/velotrope-ext.so ./usr/share/velotrope/Formatsdata.dat \
         ./usr/share/velotrope/help/1-1.htm ./usr/share/ostravia/help/index.html \
         ./usr/share/applications/velotrope.desktop ./usr/share/applications/ostravia.desktop \
         ./usr/share/icons/hicolor/scalable/apps/velotrope.svg ./usr/share/icons/hicolor/48x48/apps/ostravia.png \
         ./usr/share/metainfo/net.velotrope.velotrope.metainfo.xml ./usr/share/man/man1/velotrope.1.gz \
         ./usr/share/doc/velotrope/copyright; do
    grep -q -x -F "$f" "$tmp/contents" || fail "the package lacks $f"
done
# Nothing from the build or test tree slips in.
if grep -E '_tests?$|_bench$|/tests?/|\.a$' "$tmp/contents"; then fail "test or build files in the package"; fi

# The library dependencies were found by dpkg-shlibdeps.
depends=$(dpkg-deb --field "$deb" Depends)
for lib in libqt6widgets6 libmagick++ libc6; do
    echo "$depends" | grep -q "$lib" || fail "Depends lacks $lib: $depends"
done

# Errors only decide; warnings are shown.
lintian --fail-on error "$deb" >"$tmp/lintian.log" 2>&1 || {
    cat "$tmp/lintian.log"
    fail "lintian reports errors"
}
grep -E '^[WE]:' "$tmp/lintian.log" || true
echo "package $(basename "$deb") checked"

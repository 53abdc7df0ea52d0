#!/bin/sh
# deb_test.sh BUILD_DIR CMAKE HARDENED
# Builds the Debian package from the already built tree into a temporary
# folder, checks its contents, control fields and maintainer scripts with
# dpkg-deb, and runs lintian --pedantic on it: any error, warning or
# pedantic tag fails the test, but for the ones listed below. A tree built
# without Debian's hardening flags (HARDENED 0: the everyday build; the
# package is built with them) is let off the hardening tags only.
set -eu
build=$1
cmake=$2
hardened=${3:-0}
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
         ./usr/share/applications/net.velotrope.velotrope.desktop \
         ./usr/share/applications/net.velotrope.ostravia.desktop ./usr/share/bash-completion/completions/velotrope \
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

# The OpenEXR coder of the extended formats is recommended.
recommends=$(dpkg-deb --field "$deb" Recommends)
echo "$recommends" | grep -q "libmagickcore-6.q16-6-extra" || fail "Recommends lacks the extra coders: $recommends"
# No maintainer scripts: nothing to register, no library for ldconfig.
dpkg-deb --ctrl-tarfile "$deb" | tar -t >"$tmp/control"
if grep -E 'postinst|postrm|preinst|prerm' "$tmp/control"; then fail "maintainer scripts in the package"; fi

# The one tag that stays: the help pages the programs open themselves live
# with their data, not under /usr/share/doc.
allowed_info='^(package-contains-documentation-outside-usr-share-doc)$'
if [ "$hardened" = 0 ]; then
    allowed_info='^(package-contains-documentation-outside-usr-share-doc|hardening-no-fortify-functions|hardening-no-bindnow)$'
fi
lintian --pedantic --display-info --fail-on none "$deb" >"$tmp/lintian.log" 2>&1 || {
    cat "$tmp/lintian.log"
    fail "lintian did not run"
}
bad=$(awk '$1 ~ /^[EWIPX]:$/ {print $1, $3}' "$tmp/lintian.log" | while read -r kind tag; do
    case $kind in
        E: | W:) echo "$tag" ;;
        *) echo "$tag" | grep -Ev "$allowed_info" || true ;;
    esac
done)
if [ -n "$bad" ]; then
    cat "$tmp/lintian.log"
    fail "lintian tags: $(echo $bad)"
fi
echo "package $(basename "$deb") checked"

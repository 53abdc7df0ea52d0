#!/usr/bin/env bash
# Sets up, builds and starts a program: velotrope (the default) or ostravia.
#   ./run.sh [velotrope|ostravia] [arguments...]
# Arguments are taken as the caller gave them: relative paths are relative to
# the folder run.sh is called from, not to the repository.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/scripts/buildenv"
program=velotrope
if [ $# -gt 0 ] && { [ "$1" = velotrope ] || [ "$1" = ostravia ]; }; then
  program=$1
  shift
fi
"$here/scripts/setup"
vt_configure "$here/build" >/dev/null
# Both programs and their installed files, so that `cmake --install build`
# works after any run.
cmake --build "$here/build" -j "$(nproc)" --target "${VT_INSTALL_TARGETS[@]}"
case $program in
  velotrope) exec "$here/build/converter/velotrope" "$@" ;;
  ostravia) exec "$here/build/editor/ostravia" "$@" ;;
esac

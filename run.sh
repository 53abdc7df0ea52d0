#!/usr/bin/env bash
# Sets up, builds and starts a program: velotrope (the default) or ostravia.
#   ./run.sh [velotrope|ostravia] [arguments...]
set -euo pipefail
cd "$(dirname "$0")"
program=velotrope
if [ $# -gt 0 ] && { [ "$1" = velotrope ] || [ "$1" = ostravia ]; }; then
  program=$1
  shift
fi
./scripts/setup
# Clones in other folders share the compiler cache.
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=true
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target "$program"
case $program in
  velotrope) exec ./build/converter/velotrope "$@" ;;
  ostravia) exec ./build/editor/ostravia "$@" ;;
esac

#!/usr/bin/env bash
# Sets up, builds and runs every test: the full build with its GoogleTest and
# QtTest suites, the Qt-free libraries again under AddressSanitizer and
# UndefinedBehaviorSanitizer, and a short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup
. scripts/buildenv
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
fuzz_seconds=${VT_FUZZ_SECONDS:-20}

echo "== build and test"
vt_configure build >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== sanitizers (Qt-free libraries)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVT_QT=OFF -DVT_SANITIZE=ON -DVT_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== fuzz smoke (${fuzz_seconds}s a target)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVT_QT=OFF -DVT_FUZZ=ON -DVT_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$jobs"
for src in fuzz/*_fuzz.cpp; do
  name=$(basename "$src" _fuzz.cpp)
  ./fuzz/run "$name" "$fuzz_seconds" "$PWD/build-fuzz"
done
echo "== all tests passed"

#!/usr/bin/env bash
# Installs what the build needs (when missing), configures, builds and runs every test.
#   scripts/test.sh             the normal build, in build/
#   scripts/test.sh --sanitize  the tests under AddressSanitizer and UBSan, in build-asan/
# KV_JOBS=<n> sets how many compilers and test programs run at once (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
kv_install_packages
source scripts/cups_for_tests.sh
kv_start_print_queue

build_dir=build
cmake_args=()
if [[ "${1:-}" == "--sanitize" ]]; then
  build_dir=build-asan
  cmake_args+=(-DKV_SANITIZE=ON)
fi
jobs=${KV_JOBS:-$(nproc)}
echo "test.sh: $jobs jobs at once (KV_JOBS)"
cmake -S . -B "$build_dir" -G Ninja "${cmake_args[@]}"
cmake --build "$build_dir" -j "$jobs"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"

#!/usr/bin/env bash
# The one entry point: ./build.sh run | test | bench | fuzz [SECONDS]
set -euo pipefail
cd "$(dirname "$0")"

packages=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  qt6-base-dev libasound2-dev libmp3lame-dev libmpg123-dev
  libcdio-dev libcdio-paranoia-dev libsoxr-dev libfontconfig-dev xvfb xauth libxcb1-dev libxcb-xtest0-dev openbox
)

install_packages() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

jobs=$(nproc 2>/dev/null || echo 2)

case "${1:-}" in
  run)
    install_packages
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DAURALUX_TESTS=OFF
    cmake --build build -j "$jobs"
    if [ -x build/bin/auralux ]; then
      exec build/bin/auralux
    else
      echo "The auralux program is not built yet; the libraries are in build/."
    fi
    ;;
  test)
    install_packages
    cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DAURALUX_SANITIZE=ON -DAURALUX_TESTS=ON
    cmake --build build-test -j "$jobs"
    export AURALUX_AUDIO=virtual QT_QPA_PLATFORM=offscreen
    # intercept_tls_get_addr=0: this compiler's sanitizer runtime guesses the bounds of a
    # loaded library's thread-local block from a header an older C library put before it;
    # with ours the guess is now and then garbage, and the leak check at exit then crashes
    # ("Tracer caught signal 11"). Without the interception those blocks are still scanned as
    # the heap blocks they are.
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    config=$(mktemp -d)
    trap 'rm -rf "$config"' EXIT
    export AURALUX_CONFIG_DIR="$config"
    ctest --test-dir build-test --output-on-failure -j "$jobs" --timeout 300

    # The tests of the engine, media and the platform's threads once more under
    # ThreadSanitizer, in a folder of their own; only their binaries are built.
    tsan_tests=(test_engine test_media test_platform_win test_platform_vcl)
    cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DAURALUX_TSAN=ON -DAURALUX_TESTS=ON
    cmake --build build-tsan -j "$jobs" --target "${tsan_tests[@]}"
    labels=$(IFS='|'; echo "${tsan_tests[*]}")
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
      ctest --test-dir build-tsan --output-on-failure --no-tests=error -j "$jobs" --timeout 600 -L "^($labels)\$"
    ;;
  fuzz)
    # ./build.sh fuzz [SECONDS]: every fuzz target from its corpus for SECONDS each (default
    # 600), one after another; new inputs stay in build-test/fuzz/, findings land beside them.
    seconds=${2:-600}
    install_packages
    cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DAURALUX_SANITIZE=ON -DAURALUX_TESTS=ON
    targets=$(awk '{ sub(".*/", "", $1); print $1 }' build-test/fuzz/targets.txt)
    # shellcheck disable=SC2086
    cmake --build build-test -j "$jobs" --target $targets
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    status=0
    while read -r binary found corpus options; do
      echo "== $(basename "$binary"): $seconds s"
      # shellcheck disable=SC2086
      "$binary" "$found" "$corpus" -max_total_time="$seconds" $options || status=1
    done < build-test/fuzz/targets.txt
    exit $status
    ;;
  bench)
    install_packages
    cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DAURALUX_TESTS=OFF -DAURALUX_BENCH=ON
    cmake --build build-bench -j "$jobs"
    build-bench/bin/auralux_bench
    ;;
  *)
    echo "usage: $0 run | test | bench | fuzz [SECONDS]" >&2
    exit 2
    ;;
esac

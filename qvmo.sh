#!/usr/bin/env bash
# qvmo.sh demo | test | build | bench: the project's one entry point.
set -euo pipefail
cd "$(dirname "$0")"

build_dir=${QVMO_BUILD_DIR:-build}
jobs=$(nproc 2>/dev/null || echo 2)
# Precompiled headers need these for ccache to reuse results.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}

bootstrap() { bash scripts/bootstrap; }

configure() {
  if [[ ! -f "$build_dir/build.ninja" ]]; then
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  fi
}

build() {
  bootstrap
  configure
  cmake --build "$build_dir" -j "$jobs"
}

cmd=${1:-}
shift || true
case "$cmd" in
  build)
    build
    ;;
  test)
    build
    cd "$build_dir"
    ctest --output-on-failure -j "$jobs" --timeout 300 "$@"
    ;;
  demo)
    build
    exec "./$build_dir/qvmo" "$@"
    ;;
  bench)
    build
    for b in "$build_dir"/bench/bench_*; do
      [[ -x "$b" ]] && "$b" "$@"
    done
    ;;
  *)
    echo "usage: $0 demo|test|build|bench [args]" >&2
    exit 2
    ;;
esac

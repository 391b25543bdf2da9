#!/usr/bin/env bash
# qvmo.sh demo | test | build | bench: the project's one entry point.
set -euo pipefail
cd "$(dirname "$0")"

build_dir=${QVMO_BUILD_DIR:-build}
jobs=$(nproc 2>/dev/null || echo 2)
# Tests spend most of their time waiting (loopback replies, timers, child
# processes): on 2 cores two at a time kept the cores a third busy.
test_jobs=${QVMO_TEST_JOBS:-$((jobs * 2))}
# Precompiled headers need these for ccache to reuse results.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}

bootstrap() { bash scripts/bootstrap; }

configure() {
  if [[ ! -f "$build_dir/build.ninja" ]]; then
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${QVMO_BUILD_TYPE:-Release}" "$@"
  fi
}

build() {
  bootstrap
  configure
  cmake --build "$build_dir" -j "$jobs"
}

# The console against the fake service serving the demo set on loopback: sign
# in as "demo" / "demo1234". Arguments go to qvmo (--script FILE runs a walk).
demo() {
  # Globals, not locals: the exit trap runs after this function has returned.
  demo_out=$(mktemp)
  demo_home=""
  demo_pid=""
  if [[ -z "${QVMO_HOME:-}" ]]; then
    demo_home=$(mktemp -d)
    export QVMO_HOME=$demo_home
  fi
  # The service stops and the files made here go with the script, however it ends.
  trap demo_cleanup EXIT
  trap 'exit 130' INT TERM

  "$build_dir/tools/fake-service/qvmo-fake-service" --fixtures tests/fixtures/demo >"$demo_out" &
  demo_pid=$!
  local line="" origin ca
  for _ in $(seq 100); do
    line=$(head -n 1 "$demo_out")
    [[ -n "$line" ]] && break
    kill -0 "$demo_pid" 2>/dev/null || { echo "qvmo.sh: the fake service did not start" >&2; exit 1; }
    sleep 0.1
  done
  origin=$(sed -n 's/.*"https":"\([^"]*\)".*/\1/p' <<<"$line")
  ca=$(sed -n 's/.*"caFile":"\([^"]*\)".*/\1/p' <<<"$line")
  if [[ -z "$origin" || -z "$ca" ]]; then
    echo "qvmo.sh: the fake service gave no address" >&2
    exit 1
  fi
  if [[ " $* " != *" --script "* ]]; then
    cat <<EOF_HELP
Demo service at $origin. Sign in as demo / demo1234; commands, one a line:
  type "手机号/邮箱/用户名" "demo" | type "密码" "demo1234" | tap "登录" | wait 2
  drawer | tap "设置" | tap "退出当前账号" | alert "退出" | back | dump | quit
EOF_HELP
  fi
  "$build_dir/qvmo" --service "$origin" --ca "$ca" "$@"
}

demo_cleanup() {
  if [[ -n "$demo_pid" ]]; then
    kill "$demo_pid" 2>/dev/null || true
    wait "$demo_pid" 2>/dev/null || true
  fi
  rm -f "$demo_out"
  if [[ -n "$demo_home" ]]; then rm -rf "$demo_home"; fi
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
    ctest --output-on-failure -j "$test_jobs" --timeout 300 "$@"
    ;;
  demo)
    build
    demo "$@"
    ;;
  bench)
    build
    cmake --build "$build_dir" -j "$jobs" --target benchmarks
    for b in "$build_dir"/bench/bench_*; do
      [[ -x "$b" ]] && "$b" "$@"
    done
    ;;
  *)
    echo "usage: $0 demo|test|build|bench [args]" >&2
    exit 2
    ;;
esac

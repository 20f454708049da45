#!/bin/sh
# Builds the benchmarks and runs them all (bench_soak alone takes ~35 min).
#
#   bench/run.sh [build-folder]          (default: build/ beside bench/)
#   BENCH_QUICK=1 bench/run.sh ...       small sizes, half an hour less
#
# The browser benchmarks need a display: without one they run under xvfb-run.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target bench_store bench_startup bench_schedule bench_soak bench_switch bench_scroll bench_dashboards bench_ctl bench_fleet bench_heartbeat bench_remote bench_sync bench_options bench_web bench_webfleet bare_browser zentrova

if [ "$(id -u)" = 0 ]; then
  # Chromium's sandbox refuses to run as root.
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu --disable-background-networking --no-first-run}"

if [ "${BENCH_QUICK:-0}" = 1 ]; then
  store_args="--sizes 1000,10000 --runs 3"
  startup_args="--runs 1"
  schedule_args="--switches 10 --runs 1"
  switch_args="--switches 4"
  scroll_args="--rounds 1 --showings 1"
  dashboards_args="--minutes 1"
  soak_args="--switches 300"
  fleet_args="--changes 20"
  heartbeat_args="--screens 200 --seconds 10"
  sync_args="--cuts 10"
else
  store_args=""
  startup_args=""
  schedule_args=""
  switch_args=""
  scroll_args=""
  dashboards_args=""
  soak_args=""
  fleet_args=""
  heartbeat_args="--rounds 2"
  sync_args=""
fi

display() {
  if [ -n "${DISPLAY:-}" ]; then
    "$@"
  else
    xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
  fi
}

bench="$build/bench"
echo "== bench_store"
# shellcheck disable=SC2086
"$bench/bench_store" $store_args
echo
echo "== bench_startup"
# shellcheck disable=SC2086
display "$bench/bench_startup" $startup_args
echo
echo "== bench_startup, the list on a server beside the list in the file"
# shellcheck disable=SC2086
display "$bench/bench_startup" $startup_args --runs 7 --settle 1000 --server
echo
echo "== bench_options"
"$bench/bench_options"
echo
echo "== bench_fleet"
# shellcheck disable=SC2086
"$bench/bench_fleet" $fleet_args
echo
echo "== bench_heartbeat"
# shellcheck disable=SC2086
"$bench/bench_heartbeat" $heartbeat_args
echo
echo "== bench_schedule"
# shellcheck disable=SC2086
display "$bench/bench_schedule" $schedule_args
echo
echo "== bench_schedule, pages with times of their own (2, 5 and 1 s), then their own leads as well"
# shellcheck disable=SC2086
display "$bench/bench_schedule" $schedule_args --mixed
# shellcheck disable=SC2086
display "$bench/bench_schedule" $schedule_args --mixed --lead
echo
echo "== bench_switch"
# shellcheck disable=SC2086
display "$bench/bench_switch" $switch_args
echo
echo "== bench_switch, pages with times and leads of their own"
# shellcheck disable=SC2086
display "$bench/bench_switch" $switch_args --mixed
echo
echo "== bench_scroll (each contender on an Xvfb of its own, started by the benchmark)"
# shellcheck disable=SC2086
display "$bench/bench_scroll" $scroll_args
echo
echo "== bench_dashboards (each contender on an Xvfb of its own, started by the benchmark; two runs of 5 min)"
# shellcheck disable=SC2086
"$bench/bench_dashboards" $dashboards_args
echo
echo "== bench_schedule and bench_startup over the whole screen (1920x1080)"
# shellcheck disable=SC2086
xvfb-run -a -s "-screen 0 1920x1080x24" "$bench/bench_schedule" $schedule_args --fullscreen
# shellcheck disable=SC2086
xvfb-run -a -s "-screen 0 1920x1080x24" "$bench/bench_startup" $startup_args --fullscreen
echo
echo "== bench_web"
"$bench/bench_web"
echo "== bench_webfleet"
"$bench/bench_webfleet"
echo "== bench_sync (eight programs, each on an Xvfb of its own)"
# shellcheck disable=SC2086
"$bench/bench_sync" $sync_args
echo
echo "== bench_ctl"
display "$bench/bench_ctl"
echo
echo "== bench_soak"
# shellcheck disable=SC2086
display "$bench/bench_soak" $soak_args --plot "$build/bench-soak.png"

#!/usr/bin/env bash
# Runs the chat library's WebSocket suite (velmora_websocket_test) over and over, several copies
# side by side on two cores, each in its own shuffled order, until one crashes or the rounds run
# out. A fault that shows only on a loaded machine (a completion that overtakes another) shows
# here within some rounds. A copy that ends with failed tests is listed and the run goes on; a
# copy that crashes (a signal, a sanitizer report) ends the run. Every copy's output is kept, and
# each copy's shuffle seed is its round * 100 + its number, which --gtest_random_seed replays.
#
# Usage: stress_websocket_suite.sh <velmora_websocket_test> [rounds] [copies] [gtest arguments...]
#   rounds: 20 by default; copies: 3 by default.
# Works with the sanitizer build (build/test) and with a ThreadSanitizer build of the same target.
set -uo pipefail

if [ $# -lt 1 ]; then
  sed -n '2,11p' "$0" >&2
  exit 2
fi
binary=$1
rounds=${2:-20}
copies=${3:-3}
shift $(($# < 3 ? $# : 3))

logs=$(mktemp -d /tmp/websocket-stress.XXXXXX)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

crashed=0
failed=0
for round in $(seq 1 "$rounds"); do
  pids=()
  for copy in $(seq 1 "$copies"); do
    # Not brief: a crash leaves the test it happened in as the last one started.
    taskset -c 0,1 "$binary" --gtest_shuffle --gtest_random_seed=$((round * 100 + copy)) "$@" \
      >"$logs/$round.$copy.log" 2>&1 &
    pids+=($!)
  done
  for index in "${!pids[@]}"; do
    wait "${pids[$index]}"
    rc=$?
    copy=$((index + 1))
    log=$logs/$round.$copy.log
    if grep -qE "Sanitizer|runtime error" "$log" || { [ "$rc" -ne 0 ] && [ "$rc" -ne 1 ]; }; then
      echo "round $round, copy $copy (seed $((round * 100 + copy))): CRASHED, exit $rc; see $log"
      crashed=1
    elif [ "$rc" -ne 0 ]; then
      echo "round $round, copy $copy (seed $((round * 100 + copy))): failed tests:" \
        "$(grep -oE '^\[  FAILED  \] [A-Za-z][^ ]*' "$log" | sort -u | cut -c14- | tr '\n' ' ')"
      failed=1
    fi
  done
  echo "round $round done"
  [ "$crashed" -ne 0 ] && break
done
echo "logs: $logs"
[ "$crashed" -ne 0 ] && exit 2
exit "$failed"

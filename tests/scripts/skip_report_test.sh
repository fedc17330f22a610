#!/usr/bin/env bash
# Runs a small ctest project whose namespace tests cannot get a namespace (an unshare that always
# refuses comes first on PATH) and checks what scripts/report-skips makes of ctest's output.
#   skip_report_test.sh <cmake> <ctest>
set -euo pipefail
cmake=$1
ctest=$2
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/bin" "$work/project"
printf '#!/bin/sh\necho "unshare: unshare failed: Operation not permitted" >&2\nexit 1\n' \
  >"$work/bin/unshare"
chmod +x "$work/bin/unshare"
export PATH=$work/bin:$PATH
cat >"$work/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(skips NONE)
enable_testing()
foreach(name in_namespace_a in_namespace_b)
  add_test(NAME \${name} COMMAND $repo/tests/discord_fake/run_in_namespace.sh true)
  set_tests_properties(\${name} PROPERTIES SKIP_RETURN_CODE 77)
endforeach()
add_test(NAME plain COMMAND sh -c "echo 'SKIPPED: not really'")
CMAKE
"$cmake" -S "$work/project" -B "$work/build" >/dev/null

failures=0
# Cases: the ctest arguments | PARVELA_TEST_REQUIRE_ALL | the report's exit status | the tests
# the report must name as skipped.
while IFS='|' read -r arguments require status named; do
  # shellcheck disable=SC2086 # the arguments are words
  "$ctest" --test-dir "$work/build" $arguments >"$work/console" 2>&1 || true
  got=0
  PARVELA_TEST_REQUIRE_ALL=$require "$repo/scripts/report-skips" "$work/console" "$work/build" \
    >"$work/report" 2>&1 || got=$?
  listed=$(sed -n 's/^  \([a-z_]*\): SKIPPED: cannot create a private network.*/\1/p' "$work/report" |
    paste -sd ' ' -)
  if [ "$got" != "$status" ] || [ "$listed" != "$named" ]; then
    echo "FAILED: ctest $arguments, PARVELA_TEST_REQUIRE_ALL=$require: exit $got (wanted $status)," \
      "named [$listed] (wanted [$named]); the report:"
    cat "$work/report"
    failures=$((failures + 1))
  fi
done <<'CASES'
-R plain||0|
||0|in_namespace_a in_namespace_b
-R _b||0|in_namespace_b
-R plain|1|0|
|1|1|in_namespace_a in_namespace_b
CASES
exit $((failures > 0))

#!/bin/sh
# Starts the fake Discord service on 127.0.0.1:443, runs the C program against it with the
# library's shipped addresses, and stops the fake. Meant to run inside the private namespace of
# tests/discord_fake/run_in_namespace.sh, where the service's host names lead to 127.0.0.1.
#   run_against_fake.sh <fake service host> <C program>
set -eu
host=$1
program=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkfifo "$work/keep"
"$host" "$work/ready" <"$work/keep" &
fake=$!
exec 3>"$work/keep"
tries=0
while [ ! -f "$work/ready" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 300 ] || ! kill -0 "$fake" 2>/dev/null; then
    echo "the fake service did not start" >&2
    exit 1
  fi
  sleep 0.1
done
status=0
SSL_CERT_FILE=$(head -n 1 "$work/ready") XDG_RUNTIME_DIR="$work" "$program" --service || status=$?
exec 3>&-
wait "$fake" || true
exit "$status"

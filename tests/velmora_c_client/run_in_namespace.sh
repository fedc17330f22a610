#!/bin/sh
# Runs the C program against the fake Discord service with the library's shipped addresses:
# inside a private network and mount namespace, loopback only, with a hosts file that maps the
# service's names to 127.0.0.1 mounted over /etc/hosts (the file outside stays untouched).
#   run_in_namespace.sh <fake service host> <C program>
set -eu
if [ "${VELMORA_IN_NAMESPACE:-}" != 1 ]; then
  export VELMORA_IN_NAMESPACE=1
  if ! unshare --net --mount true 2>/dev/null; then
    echo "private namespaces are not available to this user: skipped" >&2
    exit 77
  fi
  exec unshare --net --mount --propagation private -- "$0" "$@"
fi
host=$1
program=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ip link set lo up
printf '127.0.0.1 localhost discord.com gateway.discord.gg cdn.discordapp.com\n' >"$work/hosts"
mount --bind "$work/hosts" /etc/hosts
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

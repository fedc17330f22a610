#!/usr/bin/env bash
# Runs a command in a private network and mount namespace whose hosts file is Debian's stock one,
# where "localhost" names ::1 as well as 127.0.0.1 and the resolver offers ::1 first. The
# system's hosts file is untouched: the replacement is bind-mounted over it inside the
# namespace only, and nothing leaves the namespace.
#
# Exits 77 (CTest's skip code) with the reason when no namespace can be made here: that takes
# root, or unprivileged user namespaces.
set -euo pipefail

if [ "${VELMORA_STOCK_HOSTS_NAMESPACE:-}" != 1 ]; then
  if ! reason=$(unshare --net --mount true 2>&1); then
    echo "SKIPPED: cannot create a private network and mount namespace here (unshare: ${reason:-failed}); the run under the stock hosts file needs root or user namespaces"
    exit 77
  fi
  exec unshare --net --mount env VELMORA_STOCK_HOSTS_NAMESPACE=1 "$0" "$@"
fi

ip link set lo up
hosts=$(mktemp /tmp/velmora-hosts.XXXXXX)
trap 'rm -f "$hosts"' EXIT
cat > "$hosts" <<HOSTS
127.0.0.1 localhost
::1 localhost ip6-localhost ip6-loopback
HOSTS
chmod 644 "$hosts"
mount --bind "$hosts" /etc/hosts
# Not exec: the trap must run once the command ends.
"$@"

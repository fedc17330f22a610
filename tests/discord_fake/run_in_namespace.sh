#!/usr/bin/env bash
# Runs a command in a private network and mount namespace in which the chat service's real host
# names (discord.com, gateway.discord.gg, cdn.discordapp.com) resolve to 127.0.0.1, so the
# library runs with its shipped addresses against the Discord fake listening on 127.0.0.1:443.
# "localhost" is named as Debian's stock hosts file names it, ::1 as well as 127.0.0.1, with ::1
# offered first. Nothing leaves the namespace and the system's hosts file is untouched: the
# replacement is bind-mounted over it inside the namespace only.
#
# Exits 77 (CTest's skip code) with the reason when no namespace can be made here: that takes
# root, or unprivileged user namespaces.
set -euo pipefail

if [ "${DISCORD_FAKE_NAMESPACE:-}" != 1 ]; then
  if ! reason=$(unshare --net --mount true 2>&1); then
    echo "SKIPPED: cannot create a private network and mount namespace here (unshare: ${reason:-failed}); the end-to-end run against the service's real host names needs root or user namespaces"
    exit 77
  fi
  exec unshare --net --mount env DISCORD_FAKE_NAMESPACE=1 "$0" "$@"
fi

ip link set lo up
hosts=$(mktemp "${TMPDIR:-/tmp}/discord-hosts.XXXXXX")
trap 'rm -f "$hosts"' EXIT
cat > "$hosts" <<HOSTS
127.0.0.1 localhost
::1 localhost ip6-localhost ip6-loopback
127.0.0.1 discord.com
127.0.0.1 gateway.discord.gg
127.0.0.1 cdn.discordapp.com
HOSTS
chmod 644 "$hosts"
mount --bind "$hosts" /etc/hosts
# Not exec: the trap must run once the command ends.
"$@"

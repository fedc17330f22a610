#!/usr/bin/env bash
# Runs a command in a private network and mount namespace in which the chat service's real host
# names (discord.com, gateway.discord.gg, cdn.discordapp.com) resolve to 127.0.0.1, so the
# library runs with its shipped addresses against the Discord fake listening on 127.0.0.1:443.
# "localhost" is named as Debian's stock hosts file names it, ::1 as well as 127.0.0.1, with ::1
# offered first. Nothing leaves the namespace and the system's hosts file is untouched: the
# replacement is bind-mounted over it inside the namespace only.
#
# Root makes the namespaces outright. An ordinary user makes them inside a user namespace in which
# it keeps its own uid, as the session bus and the keyring check the caller's uid, and keeps the
# capabilities that the loopback, the hosts file and the fake's port 443 ask for.
#
# Exits 77 (CTest's skip code) with the reason when no namespace can be made here: that takes
# root, or unprivileged user namespaces, and in a chroot a root folder that is a mount point.
set -euo pipefail

if [ "${DISCORD_FAKE_NAMESPACE:-}" != 1 ]; then
  reasons=()
  for options in "--net --mount" "--map-current-user --keep-caps --net --mount"; do
    # shellcheck disable=SC2086 # the options are words
    if reason=$(unshare $options true 2>&1); then
      # shellcheck disable=SC2086
      exec unshare $options env DISCORD_FAKE_NAMESPACE=1 "$0" "$@"
    fi
    reasons+=("unshare $options: ${reason:-failed}")
  done
  printf -v joined '%s; ' "${reasons[@]}"
  echo "SKIPPED: cannot create a private network and mount namespace here (${joined%; }); the" \
    "end-to-end run against the service's real host names needs root or unprivileged user" \
    "namespaces, and in a chroot a root folder that is a mount point"
  exit 77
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

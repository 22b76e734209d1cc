#!/usr/bin/env bash
# scripts/cluster, run as root, takes no directory and reads no file that
# another account made or can change: a DIR another account made (or one
# under a directory it can write) is refused by every command, and
# cluster.env is read as data, so a line of commands in it is refused and
# never run. Needs root and the account nobody (skipped, 77, otherwise);
# starts no volume.
#
#   cluster_dir_test.sh CHECKOUT
set -uo pipefail
script=$1/scripts/cluster
[ "$(id -u)" -eq 0 ] || { echo "skipped: needs root"; exit 77; }
id nobody >/dev/null 2>&1 || { echo "skipped: no account nobody"; exit 77; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 0755 "$scratch"
marker=$scratch/ran-as-root
# A directory every account may write in, sticky as /tmp is.
shared=$scratch/shared
mkdir -m 1777 "$shared"
failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

# Runs a command of scripts/cluster that must be refused: exit 1, saying
# why, with nothing run from cluster.env and nothing made in DIR.
refused() {
  local why=$1 dir=$2
  shift 2
  local out status before
  before=$(ls -A "$dir" 2>/dev/null | sort | tr '\n' ' ')
  out=$("$script" "$@" 2>&1)
  status=$?
  if [ "$status" -ne 1 ]; then
    fail "$why: $* exited $status: $out"
  elif ! grep -q "^cluster: .*\(root\|cluster.env\)" <<<"$out"; then
    fail "$why: $* did not say what it refused: $out"
  fi
  [ ! -e "$marker" ] || fail "$why: $* ran a line of cluster.env as root"
  rm -f "$marker"
  [ "$(ls -A "$dir" 2>/dev/null | sort | tr '\n' ' ')" = "$before" ] ||
    fail "$why: $* changed $dir"
}

# Another account's DIR, with a cluster.env of commands in it.
theirs=$shared/book
runuser -u nobody -- sh -c 'mkdir "$1" && printf "CLUSTER_NAME=mbc000000\ntouch %s\n" "$2" >"$1/cluster.env"' \
  _ "$theirs" "$marker"
for command in "up $theirs" "down $theirs" "cut $theirs 1" "join $theirs 1" "kill-brick $theirs 1" \
  "start-brick 1 $theirs" "cut-brick $theirs 1" "heal-info $theirs"; do
  # shellcheck disable=SC2086
  refused "another account's DIR" "$theirs" $command
done
[ ! -e "$theirs/glusterd" ] && [ ! -e "$theirs/node1" ] || fail "up made its state in another account's DIR"

# A DIR not yet made, under a directory another account owns or any account
# can write.
runuser -u nobody -- mkdir "$shared/theirs"
mkdir -m 0777 "$scratch/open"
refused "under another account's directory" "$shared/theirs" up "$shared/theirs/new"
refused "under a directory any account writes" "$scratch/open" up "$scratch/open/new"
[ ! -e "$shared/theirs/new" ] && [ ! -e "$scratch/open/new" ] || fail "up made DIR under an unsafe directory"

# root's own DIR with a cluster.env that is not what up writes: read as
# data, each refused without running anything or touching what it names.
mine=$scratch/mine
mkdir -m 0755 "$mine"
outside=$scratch/outside
mkdir "$outside"
while IFS= read -r content; do
  printf '%b' "$content" >"$mine/cluster.env"
  refused "cluster.env holding $(printf '%q' "$content")" "$mine" down "$mine"
done <<EOF
CLUSTER_NAME=mbc000000\ntouch $marker\n
CLUSTER_NAME=mbc000000\$(touch $marker)\n
CLUSTER_NAME=mbc000000\nCLUSTER_MOUNTS="$mine/mnt1 $outside"\n
CLUSTER_NAME=mbc000000\nCLUSTER_FRONT_END_NAMESPACES="/run/netns/mbc000000-fe1;touch $marker"\n
CLUSTER_NAME=mbc000000\nPATH=$scratch\n
EOF
[ -d "$outside" ] || fail "down removed a directory cluster.env named outside DIR"
# A cluster.env that is a link, or one another account may write.
rm -f "$mine/cluster.env"
ln -s "$theirs/cluster.env" "$mine/cluster.env"
refused "cluster.env as a link" "$mine" down "$mine"
rm -f "$mine/cluster.env"
printf 'CLUSTER_NAME=mbc000000\n' >"$mine/cluster.env"
chmod 0666 "$mine/cluster.env"
refused "cluster.env others may write" "$mine" down "$mine"

if [ "$failures" -eq 0 ]; then echo "PASS every unsafe DIR and cluster.env refused"; fi
exit $((failures > 0))

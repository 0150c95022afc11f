#!/usr/bin/env bash
# Runs COMMAND as root in a minimal Debian 12 (debootstrap --variant=minbase
# bookworm) that holds nothing but a clean clone of this checkout's HEAD at
# /work/zorp, so that a step the project's scripts forget to install fails
# here as it would on a newcomer's machine.
#   bash scripts/fresh-debian.sh 'bash scripts/quickstart.sh && bash scripts/test.sh'
# The base system is kept as a tarball (ZORP_FRESH_CACHE, default
# /var/cache/zorp-fresh-debian) and unpacked anew for every run; downloaded
# .deb files are kept there too, which saves time but installs nothing.
# Needs root, debootstrap and git (installed when missing) and Debian's
# archive.
set -euo pipefail
if (($# != 1)); then
  echo "usage: $0 COMMAND   (COMMAND runs with bash in the clone's folder)" >&2
  exit 2
fi
command=$1
if [[ $(id -u) -ne 0 ]]; then
  echo "fresh-debian: must run as root (it makes a chroot and mounts into it)" >&2
  exit 2
fi
source_dir=$(cd "$(dirname "$0")/.." && pwd)
cache=${ZORP_FRESH_CACHE:-/var/cache/zorp-fresh-debian}
mirror=${ZORP_DEBIAN_MIRROR:-http://deb.debian.org/debian}
security=${ZORP_DEBIAN_SECURITY:-http://deb.debian.org/debian-security}
base=$cache/bookworm-minbase.tar
started=$SECONDS
say() { echo "fresh-debian: $* (at $((SECONDS - started)) s)" >&2; }

mkdir -p "$cache/debs"
if ! command -v debootstrap >/dev/null || ! command -v git >/dev/null; then
  say "installing debootstrap and git on this machine"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap git >/dev/null
fi

# Folders and mounts to undo, whatever happens from here on.
root=""
mounts=()
cleanup() {
  local status=$?
  [[ -n $root ]] || return "$status"
  # Programs COMMAND left behind (a server, a browser) would keep the mounts busy.
  local link pid
  for link in /proc/[0-9]*/root; do
    [[ $(readlink "$link" 2>/dev/null) == "$root" ]] || continue
    pid=${link#/proc/}
    kill -KILL "${pid%/root}" 2>/dev/null || true
  done
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}" 2>/dev/null || true
  done
  # Never delete through a mount that is still there: that would reach the host's /dev or /proc.
  if grep -q " $root/" /proc/mounts; then
    echo "fresh-debian: mounts under $root are still there; left it in place:" >&2
    grep " $root/" /proc/mounts >&2
  else
    rm -rf --one-file-system "$root"
  fi
  return "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [[ ! -s $base ]]; then
  say "making the base system with debootstrap (kept in $base for later runs)"
  bootstrap=$(mktemp -d /var/tmp/zorp-debootstrap.XXXXXX)
  log=$cache/debootstrap.log
  if ! debootstrap --variant=minbase bookworm "$bootstrap" "$mirror" >"$log" 2>&1; then
    rm -rf --one-file-system "$bootstrap"
    echo "fresh-debian: debootstrap could not make the base system from $mirror; its log ends:" >&2
    tail -15 "$log" >&2
    exit 1
  fi
  tar -C "$bootstrap" -cf "$base.part" .
  mv "$base.part" "$base"
  rm -rf --one-file-system "$bootstrap"
fi

root=$(mktemp -d /var/tmp/zorp-fresh.XXXXXX)
chmod 755 "$root"  # the system's own users (apt's _apt) must reach its files
say "unpacking the base system into $root"
tar -C "$root" -xf "$base"

# What an installed system has and a debootstrap tree lacks: the updates and
# security suites, the name localhost, and a resolver to reach the archive.
cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security bookworm-security main
EOF
printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' >"$root/etc/hosts"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"

bind() {  # bind SOURCE TARGET-IN-ROOT [mount options...]
  local target=$root$2
  mkdir -p "$target"
  mount --bind "$1" "$target"
  mounts+=("$target")
}
mkdir -p "$root/proc" && mount -t proc proc "$root/proc" && mounts+=("$root/proc")
bind /sys /sys
bind /dev /dev
bind /dev/pts /dev/pts
mkdir -p "$root/dev/shm" && mount -t tmpfs -o mode=1777,size=4g shm "$root/dev/shm" && mounts+=("$root/dev/shm")
bind "$cache/debs" /var/cache/apt/archives

say "cloning $(git -C "$source_dir" rev-parse --short HEAD) into /work/zorp"
mkdir -p "$root/work"
git clone --quiet --no-hardlinks "$source_dir" "$root/work/zorp"
# The rules the build reads beside the checkout, when they are there.
[[ -d $source_dir/../shared ]] && cp -r "$source_dir/../shared" "$root/work/shared"

say "running: $command"
set +e
chroot "$root" /usr/bin/env -i HOME=/root TERM="${TERM:-dumb}" LANG=C.UTF-8 CI="${CI:-}" \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  /bin/bash -c 'cd /work/zorp && eval "$1"' fresh-debian "$command"
status=$?
set -e
say "COMMAND exited with $status"
exit "$status"

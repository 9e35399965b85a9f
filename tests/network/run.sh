#!/usr/bin/env bash
# The scores table and the journal on a real distributed file system: starts
# GlusterFS on this machine (a volume of two bricks in a scratch folder, two
# FUSE mounts standing for two classroom computers), runs the candidate
# storms on the default volume options, on the coherent ones and on a local
# directory, measures the read-after-lock strategies with the probe, prints
# the figures and takes everything down again, also when something fails.
#
#   bash tests/network/run.sh [--rounds N] [--candidates "16 32 128 256"]
#                             [--scenarios "new full kill"] (also: verified)
#                             [--variants "local default coherent"] [--no-probe] [--no-storms]
#
# Needs root, /dev/fuse and Debian's glusterfs-server and glusterfs-client
# (installed when missing). KIZ=path/to/kiz runs another build; otherwise
# build/kiz is built when missing. Not part of .ci/run.
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD

rounds=10
candidates="16 32 128 256"
scenarios="new full kill"
storm_limit=900  # seconds one storm (all its rounds) may take
variants="local default coherent"
probe=1
storms=1
while (($#)); do
  case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --candidates) candidates=$2; shift 2 ;;
    --scenarios) scenarios=$2; shift 2 ;;
    --variants) variants=$2; shift 2 ;;
    --no-probe) probe=0; shift ;;
    --no-storms) storms=0; shift ;;
    *) echo "usage: $0 [--rounds N] [--candidates \"16 32\"] [--scenarios \"new full kill\"] [--variants \"local default coherent\"] [--no-probe] [--no-storms]" >&2; exit 2 ;;
  esac
done

[[ $(id -u) == 0 ]] || { echo "run.sh: needs root (glusterd, mount)" >&2; exit 2; }
[[ -c /dev/fuse ]] || { echo "run.sh: needs /dev/fuse" >&2; exit 2; }

missing=()
command -v glusterd >/dev/null || missing+=(glusterfs-server)
command -v glusterfs >/dev/null || missing+=(glusterfs-client)
command -v python3 >/dev/null || missing+=(python3)
command -v g++ >/dev/null || missing+=(g++)
command -v gcc >/dev/null || missing+=(gcc)
if ((${#missing[@]})); then
  echo "installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

kiz=${KIZ:-$repo/build/kiz}
if [[ ! -x $kiz ]]; then
  bash scripts/build.sh build >/dev/null
  kiz=$repo/build/kiz
fi

started_at=$(date +%s)
host=$(hostname)  # the CLI refuses 127.0.0.1 and localhost as a brick host
volume=kiznet$$
scratch=$(mktemp -d /var/tmp/kiz-network.XXXXXX)
mkdir -p "$scratch/mnt/a" "$scratch/mnt/b" "$scratch/local"
glusterd_pid=""
volume_made=0
results=$scratch/storms.txt
probes=$scratch/probes.txt
: >"$results"
: >"$probes"

# A FUSE mount whose server no longer answers blocks every process that
# touches it; aborting its connection frees them, and the unmount can go on.
abort_mount() {
  local dir=$1 dev
  dev=$(awk -v d="$dir" '$5 == d { print $3 }' /proc/self/mountinfo | head -1)
  [[ -n $dev ]] || return 0
  [[ -d /sys/fs/fuse/connections ]] && ! mountpoint -q /sys/fs/fuse/connections &&
    mount -t fusectl none /sys/fs/fuse/connections 2>/dev/null || true
  [[ -e /sys/fs/fuse/connections/${dev#*:}/abort ]] && echo 1 >"/sys/fs/fuse/connections/${dev#*:}/abort" || true
}

mounted() { awk -v d="$1" '$5 == d { found = 1 } END { exit !found }' /proc/self/mountinfo; }

unmount_all() {
  local m
  for m in "$scratch/mnt/a" "$scratch/mnt/b"; do
    mounted "$m" || continue
    if ! timeout 20 umount "$m" 2>/dev/null; then
      abort_mount "$m"
      umount -l "$m" 2>/dev/null || true
    fi
  done
}

drop_volume() {
  ((volume_made)) || return 0
  timeout 60 gluster --mode=script volume stop "$volume" force >/dev/null 2>&1 || true
  timeout 60 gluster --mode=script volume delete "$volume" >/dev/null 2>&1 || true
  volume_made=0
}

cleanup() {
  local status=$?
  trap - EXIT INT TERM
  unmount_all
  drop_volume
  if [[ -n $glusterd_pid ]]; then
    kill "$glusterd_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$glusterd_pid" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -rf "$scratch"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

g++ -std=c++20 -O2 -Wall -Wextra -Werror -o "$scratch/probe" tests/network/probe.cc
gcc -O2 -Wall -Wextra -Werror -shared -fPIC -o "$scratch/hold.so" tests/network/hold.c -ldl

start_glusterd() {
  if pgrep -x glusterd >/dev/null; then return 0; fi
  glusterd -p "$scratch/glusterd.pid"
  for _ in $(seq 100); do [[ -s $scratch/glusterd.pid ]] && break; sleep 0.1; done
  glusterd_pid=$(cat "$scratch/glusterd.pid")
  for _ in $(seq 100); do gluster --mode=script volume list >/dev/null 2>&1 && return 0; sleep 0.2; done
  echo "run.sh: glusterd does not answer" >&2
  exit 1
}

coherent_options=(performance.quick-read performance.io-cache performance.read-ahead
  performance.write-behind performance.stat-prefetch performance.open-behind
  performance.readdir-ahead performance.nl-cache)
coherent_mount=attribute-timeout=0,entry-timeout=0,negative-timeout=0,direct-io-mode=enable

mount_both() {
  local variant=$1
  if [[ $variant == coherent ]]; then
    mount -t glusterfs -o "$coherent_mount" "$host:/$volume" "$scratch/mnt/a"
    glusterfs --volfile-server="$host" --volfile-id="$volume" --attribute-timeout=0 \
      --entry-timeout=0 --negative-timeout=0 --direct-io-mode=enable "$scratch/mnt/b"
  else
    mount -t glusterfs "$host:/$volume" "$scratch/mnt/a"
    glusterfs --volfile-server="$host" --volfile-id="$volume" "$scratch/mnt/b"
  fi
  for _ in $(seq 50); do mountpoint -q "$scratch/mnt/b" && return 0; sleep 0.1; done
  echo "run.sh: the second mount did not come up" >&2
  exit 1
}

make_volume() {
  local variant=$1
  rm -rf "$scratch/bricks"
  mkdir -p "$scratch/bricks/1" "$scratch/bricks/2"
  # Bricks on the root file system need force.
  gluster --mode=script volume create "$volume" "$host:$scratch/bricks/1" \
    "$host:$scratch/bricks/2" force >/dev/null
  volume_made=1
  if [[ $variant == coherent ]]; then
    for o in "${coherent_options[@]}"; do gluster --mode=script volume set "$volume" "$o" off >/dev/null; done
  fi
  gluster --mode=script volume start "$volume" >/dev/null
  mount_both "$variant"
}

# The probe, every strategy on a file that exists and on one the workers
# create; a strategy that hangs the mount gets it remounted.
run_probes() {
  local variant=$1 a=$2 b=$3 s mode status
  for mode in existing fresh; do
    for s in inplace reopen direct append rename; do
      status=0
      timeout 120 "$scratch/probe" "$s" "$a/counter" "$b/counter" 200 1 "$mode" \
        >"$scratch/probe.out" 2>"$scratch/probe.err" || status=$?
      if ((status == 0 || status == 3)); then
        sed "s/^/$(printf '%-9s' "$variant") /" "$scratch/probe.out" >>"$probes"
      else
        printf '%-9s %-8s %-8s failed: %s\n' "$variant" "$s" "$mode" \
          "$(sort -u "$scratch/probe.err" | head -1)" >>"$probes"
      fi
      if ((status == 3 || status == 124)) && [[ $variant != local ]]; then
        unmount_all
        mount_both "$variant"
      fi
      rm -f "$a"/counter* 2>/dev/null || true
    done
  done
}

# One storm per number of candidates and scenario. A storm that hangs the
# mount (candidates that outlive SIGKILL, or the storm itself stuck in the
# file system) gets the mounts aborted and made again, and the next one runs.
storm() {
  local variant=$1 label=$2 a=$3 b=$4 n scenario pid status waited
  ((storms)) || return 0
  mkdir -p "$a"
  for n in $candidates; do
    for scenario in $scenarios; do
      python3 tests/network/storm.py --kiz "$kiz" --dirs "$a" "$b" --label "$label" \
        --rounds "$rounds" --candidates "$n" --scenarios "$scenario" \
        --hold "$scratch/hold.so" --verbose >"$scratch/row" &
      pid=$!
      waited=0
      while kill -0 "$pid" 2>/dev/null && ((waited < storm_limit)); do
        sleep 1
        waited=$((waited + 1))
      done
      if kill -0 "$pid" 2>/dev/null; then
        abort_mount "$scratch/mnt/a"
        abort_mount "$scratch/mnt/b"
        kill -9 "$pid" 2>/dev/null || true
        printf '%-11s %-8s %5d   stuck after %d s: mounts aborted\n' "$label" "$scenario" "$n" \
          "$storm_limit" >"$scratch/row"
      fi
      status=0
      wait "$pid" || status=$?
      cat "$scratch/row" | tee -a "$results"
      if ((status != 0)) && [[ $variant != local ]]; then
        abort_mount "$scratch/mnt/a"
        abort_mount "$scratch/mnt/b"
        unmount_all
        mount_both "$variant"
        mkdir -p "$a"
      elif ((status != 0)); then
        echo "run.sh: the storm failed (status $status)" >&2
        exit 1
      fi
    done
  done
}

header() {
  printf '%-11s %-8s %5s %6s %5s %7s %5s %4s %7s %9s  %-7s %-11s %6s\n' "fs" "scen." "cand." \
    "rounds" "lost" "damaged" "stray" "hung" "refused" "slowest" "journal" "killed/kept" "writes"
}

echo "kiz network storms on $host, $(date -u '+%Y-%m-%d %H:%M UTC'), kiz: $kiz"
header
for variant in $variants; do
  case $variant in
    local)
      storm local local "$scratch/local/storm" "$scratch/local/storm"
      ((probe)) && run_probes local "$scratch/local" "$scratch/local"
      ;;
    default | coherent)
      start_glusterd
      make_volume "$variant"
      storm "$variant" "gl-$variant" "$scratch/mnt/a/storm" "$scratch/mnt/b/storm"
      ((probe)) && run_probes "$variant" "$scratch/mnt/a" "$scratch/mnt/b"
      unmount_all
      drop_volume
      ;;
    *) echo "run.sh: unknown variant $variant" >&2; exit 2 ;;
  esac
done

echo
echo "storms (lost, damaged, stray, hung, refused: summed over the rounds; slowest: the"
echo "longest wait from Enter on the name to the table; journal: torn/wrong lines, - when"
echo "no journal was there; killed/kept: candidates killed holding the lock / whose entry"
echo "is in the final file; writes: times the table was written, summed over the rounds):"
header
cat "$results"
if ((probe)); then
  echo
  echo "read-after-lock strategies (2 workers, one per mount, 200 updates each):"
  cat "$probes"
fi
echo
echo "took $(($(date +%s) - started_at)) s"

#!/usr/bin/env bash
# Restore of a packed plain image (.img.xz made by xz -T2, .img.zst made by zstd) onto a loop
# device, vesk-cli against the system's own decompressor piped into dd, into the same device.
# Every figure is a ratio against the reference timed in the same run, ours and the reference
# taking turns, caches dropped before each; the goal is no slower (ratio >= 1.0).
#
# usage: bench/formats.sh [BUILD_DIR]      (root; BUILD_DIR defaults to build)
# environment:
#   VESK_BENCH_RUNS   timed runs of each command (default 3; the median counts)
#   VESK_BENCH_DIR    where the temporary folder goes (default /var/tmp)
#   VESK_BENCH_MIB    size of the disk in MiB (default 1024)
#   VESK_BENCH_SETTLE seconds of rest after dropping the caches, before each run (default 3)
#   VESK_BENCH_XZ     the xz preset of the .img.xz (default 6, as distributions pack theirs)
# exit status: 0 every goal met, 1 a command failed or a result was wrong, 2 a goal missed.

set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
build=${1:-build}
[[ $build == /* ]] || build=$root/$build
cli=$build/bin/vesk-cli
runs=${VESK_BENCH_RUNS:-3}
size_mib=${VESK_BENCH_MIB:-1024}
bytes=$((size_mib << 20))

die() {
    echo "formats.sh: $*" >&2
    exit 1
}

[[ $(id -u) -eq 0 ]] || die "needs root for loop devices"
[[ -x $cli ]] || die "no $cli: build first (cmake -S . -B build -G Ninja && ninja -C build)"
for tool in dd xz zstd losetup python3 cmp sync; do
    command -v "$tool" >/dev/null || die "missing $tool"
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || die "VESK_BENCH_RUNS must be a positive number"
[[ $size_mib =~ ^[1-9][0-9]*$ ]] && ((size_mib % 4 == 0)) || die "VESK_BENCH_MIB must be a positive multiple of 4"

parent=${VESK_BENCH_DIR:-/var/tmp}
need=$((bytes * 3))
avail=$(df --output=avail -B1 "$parent" | tail -n 1 | tr -d ' ')
((avail >= need)) || die "$parent has $((avail >> 20)) MiB free, needs $((need >> 20)) MiB"
work=$(mktemp -d "$parent/vesk-formats.XXXXXX")

cleanup() {
    local status=$?
    trap - EXIT INT TERM
    local dev
    for dev in $(losetup --noheadings --output NAME --associated "$work/target.disk" 2>/dev/null); do
        losetup --detach "$dev" || echo "formats.sh: cannot detach $dev" >&2
    done
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

drop_caches() {
    sync
    echo 3 >/proc/sys/vm/drop_caches
    sleep "${VESK_BENCH_SETTLE:-3}"
}

now_ns() { date +%s%N; }

median() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

mbps() { awk -v b="$bytes" -v ns="$1" 'BEGIN { printf "%.1f", b / (ns / 1e9) / 1e6 }'; }

# Runs a shell command with the caches dropped first; sets last_ns. Dies unless it succeeded.
timed() {
    local start end
    drop_caches
    start=$(now_ns)
    if ! bash -c "set -o pipefail; $1" >"$work/run.log" 2>&1; then
        tail -n 20 "$work/run.log" >&2
        die "failed: $1"
    fi
    end=$(now_ns)
    last_ns=$((end - start))
}

rows=()
notes=()
missed=0
seconds() { printf '%s\n' "$@" | awk '{ printf "%s%.2f", (NR > 1 ? " " : ""), $1 / 1e9 }'; }

# row CASE REFERENCE OURS_NS... -- REF_NS...
row() {
    local name=$1 reference=$2 ratio result ours_mbps ref_mbps
    shift 2
    local -a o=() r=()
    while [[ $1 != -- ]]; do o+=("$1"); shift; done
    shift
    r=("$@")
    ours_mbps=$(mbps "$(median "${o[@]}")")
    ref_mbps=$(mbps "$(median "${r[@]}")")
    ratio=$(awk -v a="$ours_mbps" -v b="$ref_mbps" 'BEGIN { printf "%.2f", a / b }')
    result=$(awk -v r="$ratio" 'BEGIN { print (r >= 1.0) ? "PASS" : "MISS" }')
    [[ $result == PASS ]] || missed=1
    rows+=("$(printf '%-24s %10s %10s %7s %8s  %s' "$name" "$ours_mbps" "$ref_mbps" "$ratio" ">= 1.0" "$result")")
    notes+=("$name: $reference" "    seconds: ours $(seconds "${o[@]}"); reference $(seconds "${r[@]}")")
}

echo "formats.sh: $cli, a ${size_mib} MiB disk, $runs runs each, xz -${VESK_BENCH_XZ:-6}, in $work"
load_start=$(cut -d' ' -f1-3 /proc/loadavg)

echo "generating the mixed source and packing it..."
python3 "$here/mixed_data.py" "$work/source.disk" "$size_mib"
xz -T2 "-${VESK_BENCH_XZ:-6}" -c "$work/source.disk" >"$work/disk.img.xz"
zstd -q -3 -c "$work/source.disk" >"$work/disk.img.zst"
dd if=/dev/zero of="$work/target.disk" bs=4M count=$((size_mib / 4)) conv=fsync status=none
target=$(losetup --find --show --direct-io=on "$work/target.disk")
echo "destination $target; xz $(($(stat -c %s "$work/disk.img.xz") >> 20)) MiB, zstd $(($(stat -c %s "$work/disk.img.zst") >> 20)) MiB"

wipe() { dd if=/dev/zero of="$target" bs=4M count=$((size_mib / 4)) oflag=direct status=none; }

for packing in xz zstd; do
    if [[ $packing == xz ]]; then
        image=$work/disk.img.xz
        reference="xz -dc -T2 $image"
    else
        image=$work/disk.img.zst
        reference="zstd -dc $image"
    fi
    reference+=" | dd of=$target bs=4M iflag=fullblock oflag=direct status=none"
    echo "restore of the .img $packing..."
    ours=() ref=()
    for ((i = 0; i < runs; i++)); do
        ((i > 0)) || wipe
        timed "$cli restore $image $target --yes"
        ours+=("$last_ns")
        # The destination held zeros until now: this proves what this run wrote.
        ((i > 0)) || cmp "$work/source.disk" "$target" || die "the restore of the $packing image differs from its source"
        timed "$reference"
        ref+=("$last_ns")
    done
    row "restore .img.$packing" "$reference" "${ours[@]}" -- "${ref[@]}"
done

load_end=$(cut -d' ' -f1-3 /proc/loadavg)
echo
printf '%-24s %10s %10s %7s %8s\n' "case" "ours MB/s" "ref MB/s" "ratio" "goal"
printf '%s\n' "${rows[@]}"
echo
printf '%s\n' "${notes[@]}"
echo "load average: $load_start at the start, $load_end at the end ($(nproc) cores)"
((missed == 0)) || exit 2

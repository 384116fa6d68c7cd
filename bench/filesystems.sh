#!/usr/bin/env bash
# A used-space image of a disk with ext4, NTFS and FAT32 holding files against partclone on its
# three partitions together: raw against partclone.ext4, .ntfs and .fat32, compressed against
# the same piped through pigz -6 -p 2. Every figure is a ratio of times taken in the same run,
# ours and the reference taking turns, caches dropped before each.
#
# usage: bench/filesystems.sh [BUILD_DIR]     (root; BUILD_DIR defaults to build)
# environment:
#   VESK_BENCH_RUNS   timed runs of each command (default 3; the median counts)
#   VESK_BENCH_DIR    where the temporary folder goes (default /var/tmp)
#   VESK_BENCH_SETTLE seconds of rest after dropping the caches, before each run (default 3)
# exit status: 0 every goal met, 1 a command failed or a result was wrong, 2 a goal missed.
#
# The disk is the one of the file-system tests (tests/filesystems/make-test-disk.sh): 4 GiB, GPT,
# ext4 (1 GiB, 300 MiB of files), NTFS (1 GiB, 200 MiB), FAT32 (512 MiB, 100 MiB), exFAT, swap
# and unpartitioned space. A vesk-cli without --used-only images the whole disk, and says so.

set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
build=${1:-build}
[[ $build == /* ]] || build=$root/$build
cli=$build/bin/vesk-cli
runs=${VESK_BENCH_RUNS:-3}

die() {
    echo "filesystems.sh: $*" >&2
    exit 1
}

[[ $(id -u) -eq 0 ]] || die "needs root for loop devices"
[[ -x $cli ]] || die "no $cli: build first (cmake -S . -B build -G Ninja && ninja -C build)"
for tool in partclone.ext4 partclone.ntfs partclone.fat32 pigz losetup sgdisk mkntfs ntfs-3g mkfs.vfat mcopy sync; do
    command -v "$tool" >/dev/null || die "missing $tool"
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || die "VESK_BENCH_RUNS must be a positive number"

parent=${VESK_BENCH_DIR:-/var/tmp}
# The sparse disk's files, two whole-disk images at most and the references' output.
need=$((10 << 30))
avail=$(df --output=avail -B1 "$parent" | tail -n 1 | tr -d ' ')
((avail >= need)) || die "$parent has $((avail >> 20)) MiB free, needs $((need >> 20)) MiB"
work=$(mktemp -d "$parent/vesk-bench-fs.XXXXXX")

cleanup() {
    local status=$?
    trap - EXIT INT TERM
    local dev
    if [[ -e $work/fixture/disk.img ]]; then
        for dev in $(losetup --noheadings --output NAME --associated "$work/fixture/disk.img" 2>/dev/null); do
            losetup --detach "$dev" || echo "filesystems.sh: cannot detach $dev" >&2
        done
    fi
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

# Runs a shell command after dropping the caches; sets last_ns. Dies unless it succeeded.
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

seconds() { awk -v ns="$1" 'BEGIN { printf "%.2f", ns / 1e9 }'; }

rows=()
notes=()
missed=0

# row CASE REFERENCE OURS_NS... -- REF_NS...: ours must take no longer than the reference.
row() {
    local name=$1 reference=$2 ours ref ratio result
    shift 2
    local -a o=() r=()
    while [[ $1 != -- ]]; do o+=("$1"); shift; done
    shift
    r=("$@")
    ours=$(median "${o[@]}")
    ref=$(median "${r[@]}")
    ratio=$(awk -v a="$ours" -v b="$ref" 'BEGIN { printf "%.2f", a / b }')
    result=$(awk -v r="$ratio" 'BEGIN { print (r <= 1.0) ? "PASS" : "MISS" }')
    [[ $result == PASS ]] || missed=1
    rows+=("$(printf '%-28s %9s %9s %7s %8s  %s' "$name" "$(seconds "$ours")" "$(seconds "$ref")" "$ratio" "<= 1.00" "$result")")
    notes+=("$name: $reference")
}

echo "filesystems.sh: $cli, $runs runs each, in $work"
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
if awk -v l="${load_start%% *}" 'BEGIN { exit !(l > 0.5) }'; then
    echo "filesystems.sh: warning: load average $load_start before the start; figures may be skewed" >&2
fi

echo "making the disk (its file systems' own tools)..."
"$root/tests/filesystems/make-test-disk.sh" "$work/fixture" gpt 300 >"$work/make.log" 2>&1 ||
    { tail -n 20 "$work/make.log" >&2; die "the test disk could not be made"; }
disk=$(losetup --find --show --read-only --direct-io=on "$work/fixture/disk.img")
# One loop device per partition, over its byte range: what partclone reads.
declare -A part
while read -r number offset size _; do
    part[$number]=$(losetup --find --show --read-only --offset "$offset" --sizelimit "$size" "$work/fixture/disk.img")
done <"$work/fixture/layout"
echo "disk $disk; ext4 ${part[1]}, NTFS ${part[2]}, FAT32 ${part[3]}"

used=(--used-only)
# grep reads the whole help: with -q it would stop early, and pipefail would take vesk-cli's
# SIGPIPE for a missing option.
if ! "$cli" --help 2>&1 | grep -- '--used-only' >/dev/null; then
    used=()
    echo "filesystems.sh: warning: this vesk-cli has no --used-only: it images the whole disk" >&2
fi

partclone_raw="partclone.ext4 -c -s ${part[1]} -o $work/p1.pc -L $work/pc.log && \
partclone.ntfs -c -s ${part[2]} -o $work/p2.pc -L $work/pc.log && \
partclone.fat32 -c -s ${part[3]} -o $work/p3.pc -L $work/pc.log && sync $work/p1.pc $work/p2.pc $work/p3.pc"
partclone_gz="partclone.ext4 -c -s ${part[1]} -o - -L $work/pc.log | pigz -6 -p 2 > $work/p1.gz && \
partclone.ntfs -c -s ${part[2]} -o - -L $work/pc.log | pigz -6 -p 2 > $work/p2.gz && \
partclone.fat32 -c -s ${part[3]} -o - -L $work/pc.log | pigz -6 -p 2 > $work/p3.gz && sync $work/p1.gz $work/p2.gz $work/p3.gz"

# case NAME VESK_OPTIONS REFERENCE
bench_case() {
    local name=$1 options=$2 reference=$3
    local -a ours=() refs=()
    for ((i = 0; i < runs; i++)); do
        rm -f "$work"/ours.img "$work"/p?.pc "$work"/p?.gz
        timed "$cli image $disk $work/ours.img ${used[*]} $options"
        ours+=("$last_ns")
        if ((i == 0)); then
            "$cli" check "$work/ours.img" >"$work/check.log" 2>&1 || { cat "$work/check.log" >&2; die "$name: the image is not whole"; }
        fi
        rm -f "$work/ours.img"
        timed "$reference"
        refs+=("$last_ns")
    done
    rm -f "$work"/p?.pc "$work"/p?.gz
    row "$name" "$reference" "${ours[@]}" -- "${refs[@]}"
}

echo "raw image..."
bench_case "used-space raw image" "" "$partclone_raw"
echo "compressed image..."
bench_case "used-space compressed image" "--compress" "$partclone_gz"

echo
echo "Seconds, median of $runs runs; ratio = ours / reference (the three partitions one after another)"
[[ ${#used[@]} -gt 0 ]] || echo "(vesk-cli imaged the whole disk: it has no --used-only)"
printf '%-28s %9s %9s %7s %8s  %s\n' "case" "ours s" "ref s" "ratio" "goal" "result"
printf '%s\n' "${rows[@]}"
echo
echo "References:"
printf '  %s\n' "${notes[@]}"
echo "Load average: $load_start at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end"

exit $((missed ? 2 : 0))

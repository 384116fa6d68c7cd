#!/usr/bin/env bash
# A failing disk rescued by vesk-cli (raw image and clone) and by GNU ddrescue -d, on the same
# FUSE disk through a loop device: 64 MiB with 60 scattered unreadable sectors and a band of 400,
# whose failing reads each take VESK_BENCH_FAIL_MS. Ours and ddrescue take turns; the median of
# each counts. Reported side by side: sectors recovered, failing reads (counted by the disk), time.
# Then the checks of a rescue: the map marks exactly the unreadable sectors '-', a run stopped
# halfway and gone on with gives the bytes of a run never stopped, and ddrescue goes on from our
# map and our image's data without complaint.
#
# usage: bench/rescue.sh [BUILD_DIR]       (root; BUILD_DIR defaults to build)
# environment:
#   VESK_BENCH_RUNS     timed runs of each command (default 3; the median counts)
#   VESK_BENCH_FAIL_MS  how long each failing read takes (default 5)
#   VESK_BENCH_DIR      where the temporary folder goes (default /var/tmp)
# exit status: 0 every goal met, 1 a command failed or a result was wrong, 2 a goal missed.

set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
build=${1:-build}
[[ $build == /* ]] || build=$root/$build
cli=$build/bin/vesk-cli
faultyfs=$build/bin/faultyfs
runs=${VESK_BENCH_RUNS:-3}
fail_ms=${VESK_BENCH_FAIL_MS:-5}
sectors=131072

die() {
    echo "rescue.sh: $*" >&2
    exit 1
}

[[ $(id -u) -eq 0 ]] || die "needs root for loop devices and FUSE"
[[ -x $cli && -x $faultyfs ]] || die "no $cli or $faultyfs: build first (ninja -C build vesk-cli faultyfs)"
for tool in ddrescue losetup python3 cmp fusermount3 /usr/bin/time; do
    command -v "$tool" >/dev/null || die "missing $tool (ddrescue: scripts/install-deps --test)"
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || die "VESK_BENCH_RUNS must be a positive number"

work=$(mktemp -d "${VESK_BENCH_DIR:-/var/tmp}/vesk-rescue.XXXXXX")
fs_pid=""
loops=()
cleanup() {
    for loop in "${loops[@]}"; do losetup -d "$loop" 2>/dev/null || true; done
    if [[ -n $fs_pid ]]; then
        fusermount3 -u "$work/mnt" 2>/dev/null || kill "$fs_pid" 2>/dev/null || true
        wait "$fs_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# The disk: random data; the same unreadable sectors on every run.
head -c $((sectors * 512)) /dev/urandom >"$work/backing"
python3 - "$sectors" >"$work/bad" <<'EOF'
import random, sys
total = int(sys.argv[1])
pick = random.Random(7)
bad = set()
while len(bad) < 60:
    bad.add(pick.randrange(0, total))
bad |= set(range(70000, 70400))
print(",".join(map(str, sorted(bad))))
EOF
bad_count=$(tr ',' '\n' <"$work/bad" | wc -l)
readable=$((sectors - bad_count))
mkdir "$work/mnt"
"$faultyfs" "$work/backing" "$work/mnt" --bad "$(cat "$work/bad")" --fail-delay-ms "$fail_ms" \
    --log "$work/reads.log" >"$work/faultyfs.out" 2>&1 &
fs_pid=$!
for _ in $(seq 50); do [[ -e $work/mnt/disk ]] && break; sleep 0.1; done
[[ -e $work/mnt/disk ]] || die "faultyfs did not come up: $(cat "$work/faultyfs.out")"
source_loop=$(losetup -f --show "$work/mnt/disk")
loops+=("$source_loop")
truncate -s $((sectors * 512)) "$work/clone-target"
target_loop=$(losetup -f --show "$work/clone-target")
loops+=("$target_loop")

# Sectors a mapfile marks with STATUS.
map_sectors() {
    python3 - "$1" "$2" <<'EOF'
import sys
path, status = sys.argv[1], sys.argv[2]
total, first = 0, True
for line in open(path):
    words = line.split()
    if not words or words[0].startswith("#"):
        continue
    if first:
        first = False
        continue
    if words[2] == status:
        total += int(words[1], 0)
print(total // 512)
EOF
}

# Runs one command with the read log emptied first; sets seconds and failing.
timed() {
    : >"$work/reads.log"
    local start end
    start=$(date +%s.%N)
    "$@" >"$work/last.out" 2>&1 || [[ $? -eq 1 ]] || die "failed: $* ($(tail -3 "$work/last.out"))"
    end=$(date +%s.%N)
    seconds=$(python3 -c "print(f'{$end - $start:.2f}')")
    failing=$(grep -c ' EIO$' "$work/reads.log" || true)
}

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END{print v[int((NR+1)/2)]}'; }

# The image is set beside ddrescue into a file, the clone beside ddrescue onto the same disk.
declare -a image_s clone_s dd_s dd_disk_s
for ((run = 1; run <= runs; ++run)); do
    rm -f "$work"/ours.img* "$work/ours.map" "$work/clone.map" "$work/dd.img" "$work/dd.map" "$work/dd-disk.map"
    timed "$cli" image "$source_loop" "$work/ours.img" --map "$work/ours.map" --yes
    image_s+=("$seconds"); image_failing=$failing
    timed ddrescue -d -q "$source_loop" "$work/dd.img" "$work/dd.map"
    dd_s+=("$seconds"); dd_failing=$failing
    timed ddrescue -d -q -f "$source_loop" "$target_loop" "$work/dd-disk.map"
    dd_disk_s+=("$seconds"); dd_disk_failing=$failing
    timed "$cli" clone "$source_loop" "$target_loop" --map "$work/clone.map" --yes
    clone_s+=("$seconds"); clone_failing=$failing
done
image_recovered=$(map_sectors "$work/ours.map" +)
clone_recovered=$(map_sectors "$work/clone.map" +)
dd_recovered=$(map_sectors "$work/dd.map" +)
dd_disk_recovered=$(map_sectors "$work/dd-disk.map" +)

status=0
check() {  # what, ok
    if [[ $2 == yes ]]; then echo "  ok      $1"; else echo "  WRONG   $1"; status=1; fi
}
goal() {
    if [[ $2 == yes ]]; then echo "  met     $1"; else echo "  MISSED  $1"; [[ $status -ne 0 ]] || status=2; fi
}

echo "Rescue of a 64 MiB FUSE disk ($readable readable sectors, $bad_count unreadable, failing reads ${fail_ms} ms),"
echo "median of $runs runs, load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
printf '  %-28s %10s %10s %10s\n' "" "recovered" "failing" "seconds"
printf '  %-28s %10s %10s %10s\n' "vesk-cli image (raw)" "$image_recovered" "$image_failing" "$(median "${image_s[@]}")"
printf '  %-28s %10s %10s %10s\n' "vesk-cli clone" "$clone_recovered" "$clone_failing" "$(median "${clone_s[@]}")"
printf '  %-28s %10s %10s %10s\n' "ddrescue -d into a file" "$dd_recovered" "$dd_failing" "$(median "${dd_s[@]}")"
printf '  %-28s %10s %10s %10s\n' "ddrescue -d onto the disk" "$dd_disk_recovered" "$dd_disk_failing" "$(median "${dd_disk_s[@]}")"

# The map's '-' are exactly the unreadable sectors.
python3 - "$work/ours.map" "$work/bad" <<'EOF' >"$work/map-check" || true
import sys
bad = set(map(int, open(sys.argv[2]).read().split(",")))
marked, first = set(), True
for line in open(sys.argv[1]):
    words = line.split()
    if not words or words[0].startswith("#"):
        continue
    if first:
        first = False
        continue
    if words[2] == "-":
        start, size = int(words[0], 0) // 512, int(words[1], 0) // 512
        marked |= set(range(start, start + size))
print("yes" if marked == bad else "no")
EOF
check "the image's map marks exactly the $bad_count unreadable sectors '-'" "$(cat "$work/map-check")"
check "the image's data equal ddrescue's output" \
    "$(tail -c +5 "$work/ours.img" | cmp -s - "$work/dd.img" && echo yes || echo no)"
# The clone holds the fill pattern ('0' bytes) where ddrescue's output holds nothing (zeros).
python3 - "$target_loop" "$work/dd.img" "$work/bad" <<'EOF' >"$work/clone-check" || true
import sys
clone, reference = open(sys.argv[1], "rb").read(), bytearray(open(sys.argv[2], "rb").read())
for sector in map(int, open(sys.argv[3]).read().split(",")):
    reference[sector * 512:(sector + 1) * 512] = b"0" * 512
print("yes" if clone == bytes(reference) else "no")
EOF
check "the clone equals ddrescue's output, with the fill pattern on the unreadable sectors" "$(cat "$work/clone-check")"

# Stopped halfway (SIGINT), then the same command again: the same bytes, and nothing copied read twice.
rm -f "$work"/stopped.img* "$work/stopped.map"
half=$(python3 -c "print(max(0.3, $(median "${image_s[@]}") / 2))")
: >"$work/reads.log"
timeout -s INT "$half" "$cli" image "$source_loop" "$work/stopped.img" --map "$work/stopped.map" --yes \
    >"$work/stopped.out" 2>&1 || true
check "a raw image stopped halfway is kept with its map" \
    "$([[ -f $work/stopped.img && -f $work/stopped.map ]] && echo yes || echo no)"
cp "$work/stopped.img" "$work/for-ddrescue.img"
cp "$work/stopped.map" "$work/for-ddrescue.map"
copied_before=$(map_sectors "$work/stopped.map" +)
cp "$work/reads.log" "$work/first-half.log"
: >"$work/reads.log"
"$cli" image "$source_loop" "$work/stopped.img" --map "$work/stopped.map" --yes >"$work/resumed.out" 2>&1 || true
check "the resumed image equals the image of a run never stopped" \
    "$(cmp -s "$work/stopped.img" "$work/ours.img" && echo yes || echo no)"
python3 - "$work/for-ddrescue.map" "$work/reads.log" <<'EOF' >"$work/reread-check" || true
import sys
copied, first = [], True
for line in open(sys.argv[1]):
    words = line.split()
    if not words or words[0].startswith("#"):
        continue
    if first:
        first = False
        continue
    if words[2] == "+":
        copied.append((int(words[0], 0), int(words[0], 0) + int(words[1], 0)))
again = 0
for line in open(sys.argv[2]):
    offset, length, _ = line.split()
    offset, length = int(offset), int(length)
    again += any(offset < end and offset + length > start for start, end in copied)
print("yes" if again == 0 else "no")
EOF
check "the resumed run read none of the $copied_before sectors the stopped one copied" "$(cat "$work/reread-check")"

# ddrescue goes on from our map, writing our image's data (after its 4-byte header).
if ddrescue -d -q -o 4 "$source_loop" "$work/for-ddrescue.img" "$work/for-ddrescue.map" >"$work/ddrescue-resume.out" 2>&1; then
    check "ddrescue goes on from our map and image" \
        "$(cmp -s "$work/for-ddrescue.img" "$work/ours.img" && echo yes || echo no)"
else
    check "ddrescue goes on from our map and image ($(tail -2 "$work/ddrescue-resume.out"))" no
fi

goal "the raw image recovers what ddrescue recovers" "$([[ $image_recovered -eq $dd_recovered ]] && echo yes || echo no)"
goal "the clone recovers what ddrescue recovers" "$([[ $clone_recovered -eq $dd_recovered ]] && echo yes || echo no)"
goal "the raw image takes no longer than ddrescue -d into a file" \
    "$(python3 -c "print('yes' if $(median "${image_s[@]}") <= $(median "${dd_s[@]}") else 'no')")"
goal "the clone takes no longer than ddrescue -d onto the same disk" \
    "$(python3 -c "print('yes' if $(median "${clone_s[@]}") <= $(median "${dd_disk_s[@]}") else 'no')")"
exit $status

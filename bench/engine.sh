#!/usr/bin/env bash
# Throughput and peak memory of vesk-cli against dd, pigz and gzip, on loop devices this script
# makes. Every figure is a ratio against a reference command timed in the same run, ours and the
# reference taking turns, caches dropped before each.
#
# usage: bench/engine.sh [BUILD_DIR]       (root; BUILD_DIR defaults to build)
# environment:
#   VESK_BENCH_RUNS   timed runs of each command (default 5; the median counts)
#   VESK_BENCH_DIR    where the temporary folder goes (default /var/tmp); a tmpfs folder such
#                     as /dev/shm leaves the disk out of the figures
#   VESK_BENCH_MIB    size of each disk in MiB (default 1024)
#   VESK_BENCH_SETTLE seconds of rest after dropping the caches, before each run (default 3)
# exit status: 0 every goal met, 1 a command failed or a result was wrong, 2 a goal missed.

set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
build=${1:-build}
[[ $build == /* ]] || build=$root/$build
cli=$build/bin/vesk-cli
runs=${VESK_BENCH_RUNS:-5}
size_mib=${VESK_BENCH_MIB:-1024}
bytes=$((size_mib << 20))
rss_goal_kib=$((64 << 10))

die() {
    echo "engine.sh: $*" >&2
    exit 1
}

[[ $(id -u) -eq 0 ]] || die "needs root for loop devices"
[[ -x $cli ]] || die "no $cli: build first (cmake -S . -B build -G Ninja && ninja -C build)"
for tool in dd pigz gzip losetup python3 cmp sync openssl du /usr/bin/time; do
    command -v "$tool" >/dev/null || die "missing $tool"
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || die "VESK_BENCH_RUNS must be a positive number"
[[ $size_mib =~ ^[1-9][0-9]*$ ]] && ((size_mib % 4 == 0)) || die "VESK_BENCH_MIB must be a positive multiple of 4"

parent=${VESK_BENCH_DIR:-/var/tmp}
# Three disks, two raw images and three compressed images at once, with room to spare.
need=$((bytes * 9))
avail=$(df --output=avail -B1 "$parent" | tail -n 1 | tr -d ' ')
((avail >= need)) || die "$parent has $((avail >> 20)) MiB free, needs $((need >> 20)) MiB"

work=$(mktemp -d "$parent/vesk-bench.XXXXXX")

cleanup() {
    local status=$?
    trap - EXIT INT TERM
    # Every loop device backed by a file of ours, whether or not its name was recorded.
    local file dev
    for file in "$work"/*.disk; do
        [[ -e $file ]] || continue
        for dev in $(losetup --noheadings --output NAME --associated "$file" 2>/dev/null); do
            losetup --detach "$dev" || echo "engine.sh: cannot detach $dev" >&2
        done
    done
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

attach() {
    losetup --find --show --direct-io=on "$1"
}

drop_caches() {
    sync
    echo 3 >/proc/sys/vm/drop_caches
    # A virtual machine may hand freed memory back to its host a moment after it is freed, and
    # touching it again then costs a fault in the host: without this wait, whether a run writing
    # through the page cache pays that or not depends on how long the previous run took.
    sleep "${VESK_BENCH_SETTLE:-3}"
}

now_ns() { date +%s%N; }

# Median of the arguments.
median() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

mbps() { awk -v b="$bytes" -v ns="$1" 'BEGIN { printf "%.1f", b / (ns / 1e9) / 1e6 }'; }

# Runs vesk-cli under /usr/bin/time; sets last_ns and last_rss_kib. Dies unless it completed.
run_ours() {
    local log=$work/ours.log start end
    drop_caches
    start=$(now_ns)
    if ! /usr/bin/time -v -o "$work/time.txt" "$cli" "$@" >"$log" 2>&1; then
        tail -n 20 "$log" >&2
        die "vesk-cli $* failed"
    fi
    end=$(now_ns)
    last_ns=$((end - start))
    last_rss_kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
}

# Runs a reference shell command; sets last_ns.
run_reference() {
    local start end
    drop_caches
    start=$(now_ns)
    if ! bash -c "set -o pipefail; $1" >"$work/reference.log" 2>&1; then
        tail -n 20 "$work/reference.log" >&2
        die "reference failed: $1"
    fi
    end=$(now_ns)
    last_ns=$((end - start))
}

rows=()
notes=()
missed=0

# Seconds of each run, for the notes: "1.98 2.03 2.10".
seconds() { printf '%s\n' "$@" | awk '{ printf "%s%.2f", (NR > 1 ? " " : ""), $1 / 1e9 }'; }

# row CASE GOAL_RATIO REFERENCE OURS_NS... -- REF_NS...
row() {
    local name=$1 goal=$2 reference=$3 ratio result ours_mbps ref_mbps
    shift 3
    local -a o=() r=()
    while [[ $1 != -- ]]; do o+=("$1"); shift; done
    shift
    r=("$@")
    ours_mbps=$(mbps "$(median "${o[@]}")")
    ref_mbps=$(mbps "$(median "${r[@]}")")
    ratio=$(awk -v a="$ours_mbps" -v b="$ref_mbps" 'BEGIN { printf "%.2f", a / b }')
    result=$(awk -v r="$ratio" -v g="$goal" 'BEGIN { print (r >= g) ? "PASS" : "MISS" }')
    [[ $result == PASS ]] || missed=1
    rows+=("$(printf '%-34s %10s %10s %7s %8s  %s' "$name" "$ours_mbps" "$ref_mbps" "$ratio" ">= $goal" "$result")")
    notes+=("$name: $reference" "    seconds: ours $(seconds "${o[@]}"); reference $(seconds "${r[@]}")")
}

rss_rows=()
rss_row() {
    local result=PASS
    (($2 <= rss_goal_kib)) || { result=MISS; missed=1; }
    rss_rows+=("$(printf '%-34s %10s %18s  %s' "$1" "$(awk -v k="$2" 'BEGIN { printf "%.1f", k / 1024 }')" "<= 64.0" "$result")")
}

echo "engine.sh: $cli, ${size_mib} MiB disks, $runs runs each, in $work"
# Other work on the machine skews the CPU-bound cases: say so next to the figures.
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
if awk -v l="${load_start%% *}" 'BEGIN { exit !(l > 0.5) }'; then
    echo "engine.sh: warning: load average $load_start before the start; figures may be skewed" >&2
fi

# The source: mixed data, also used for the raw cases so that every case reads the same disk.
echo "generating the mixed source..."
python3 "$here/mixed_data.py" "$work/source.disk" "$size_mib"
# The destination starts fully written, so that no case pays for block allocation in the
# backing file, and with bytes unlike the source, so that a copy that skips a range shows.
dd if=/dev/zero of="$work/target.disk" bs=4M count=$((size_mib / 4)) conv=fsync status=none
source_dev=$(attach "$work/source.disk")
target_dev=$(attach "$work/target.disk")
echo "source $source_dev, destination $target_dev"

wipe_target() {
    dd if=/dev/zero of="$target_dev" bs=4M count=$((size_mib / 4)) oflag=direct status=none
}

# --- Clone ---------------------------------------------------------------------------------
echo "clone..."
ours=() dd4=() dd63=() rss=0
for ((i = 0; i < runs; i++)); do
    run_ours clone "$source_dev" "$target_dev" --yes
    ours+=("$last_ns")
    if ((last_rss_kib > rss)); then rss=$last_rss_kib; fi
    if ((i == 0)); then
        # The destination held zeros until now: this proves what this run wrote.
        cmp "$source_dev" "$target_dev" || die "the clone differs from its source"
    fi
    run_reference "dd if=$source_dev of=$target_dev bs=4M iflag=direct oflag=direct status=none"
    dd4+=("$last_ns")
    run_reference "dd if=$source_dev of=$target_dev bs=32256 iflag=direct oflag=direct status=none"
    dd63+=("$last_ns")
done
row "clone" 0.95 "dd bs=4M iflag=direct oflag=direct" "${ours[@]}" -- "${dd4[@]}"
row "clone vs 63-sector dd" 2 "dd bs=32256 iflag=direct oflag=direct" "${ours[@]}" -- "${dd63[@]}"
rss_row "clone" "$rss"

# --- Clone with the hash ---------------------------------------------------------------------
# Asked for the SHA-256, a clone is bounded by the slower of the copy and the hash: against the
# slower of dd and openssl dgst -sha256 reading the source, run by run.
echo "clone --hash..."
ours=() slower=() rss=0
for ((i = 0; i < runs; i++)); do
    run_ours clone "$source_dev" "$target_dev" --yes --hash
    ours+=("$last_ns")
    if ((last_rss_kib > rss)); then rss=$last_rss_kib; fi
    if ((i == 0)); then
        printed=$(grep -o 'SHA-256 of the data copied: [0-9a-f]*' "$work/ours.log" | awk '{ print $NF }')
        expected=$(openssl dgst -sha256 -r <"$source_dev" | cut -d' ' -f1)
        [[ $printed == "$expected" ]] || die "clone --hash printed '$printed', openssl gives '$expected'"
    fi
    run_reference "dd if=$source_dev of=$target_dev bs=4M iflag=direct oflag=direct status=none"
    copy_ns=$last_ns
    run_reference "openssl dgst -sha256 < $source_dev"
    slower+=("$((copy_ns > last_ns ? copy_ns : last_ns))")
done
row "clone --hash" 0.9 "slower of dd bs=4M direct and openssl dgst -sha256 < SRC" "${ours[@]}" -- "${slower[@]}"
rss_row "clone --hash" "$rss"

# --- Verify ---------------------------------------------------------------------------------
# The check after a clone reads both disks back with direct I/O and compares them: against cmp
# of the two disks, each read by dd with direct I/O. Ours is the time vesk-cli gives for its
# verification alone.
echo "verify..."
ours=() ref=() rss=0
for ((i = 0; i < runs; i++)); do
    run_ours clone "$source_dev" "$target_dev" --yes --verify
    if ((last_rss_kib > rss)); then rss=$last_rss_kib; fi
    figure=$(grep -o 'compared [0-9]* bytes in [0-9.]* s' "$work/ours.log") || die "vesk-cli gave no verification figure"
    read -r _ compared _ _ verify_seconds _ <<<"$figure"
    ((compared == bytes)) || die "the verification compared $compared bytes, not $bytes"
    grep -q 'Verified: the copy matches' "$work/ours.log" || die "the clone did not verify"
    ours+=("$(awk -v s="$verify_seconds" 'BEGIN { printf "%d", s * 1e9 }')")
    run_reference "cmp <(dd if=$source_dev bs=4M iflag=direct status=none) <(dd if=$target_dev bs=4M iflag=direct status=none)"
    ref+=("$last_ns")
done
row "verify of a clone" 0.9 "cmp <(dd SRC bs=4M iflag=direct) <(dd DST bs=4M iflag=direct)" "${ours[@]}" -- "${ref[@]}"
rss_row "clone with verify" "$rss"

# --- Raw image -----------------------------------------------------------------------------
echo "raw image..."
ours=() dd4=() dd63=() rss=0
for ((i = 0; i < runs; i++)); do
    rm -f "$work/raw.img" "$work/dd.img"
    run_ours image "$source_dev" "$work/raw.img"
    ours+=("$last_ns")
    if ((last_rss_kib > rss)); then rss=$last_rss_kib; fi
    if ((i == 0)); then
        [[ $(stat -c %s "$work/raw.img") -eq $((bytes + 4)) ]] || die "the raw image has the wrong size"
        cmp -i 4:0 "$work/raw.img" "$source_dev" || die "the raw image differs from its source"
    fi
    rm -f "$work/raw.img"
    run_reference "dd if=$source_dev of=$work/dd.img bs=4M iflag=direct oflag=direct status=none"
    dd4+=("$last_ns")
    rm -f "$work/dd.img"
    run_reference "dd if=$source_dev of=$work/dd.img bs=32256 iflag=direct oflag=direct status=none"
    dd63+=("$last_ns")
done
rm -f "$work/raw.img" "$work/dd.img"
row "raw image" 0.95 "dd bs=4M iflag=direct oflag=direct into a file" "${ours[@]}" -- "${dd4[@]}"
row "raw image vs 63-sector dd" 2 "dd bs=32256 iflag=direct oflag=direct into a file" "${ours[@]}" -- "${dd63[@]}"
rss_row "raw image" "$rss"

# --- Compressed image ----------------------------------------------------------------------
echo "compressed image..."
ours=() ref=() rss=0
for ((i = 0; i < runs; i++)); do
    rm -f "$work/packed.img" "$work/out.gz"
    run_ours image "$source_dev" "$work/packed.img" --compress
    ours+=("$last_ns")
    if ((last_rss_kib > rss)); then rss=$last_rss_kib; fi
    rm -f "$work/out.gz"
    # The sync makes the output durable, as vesk-cli's is when it completes.
    run_reference "pigz -6 -p 2 < $source_dev > $work/out.gz && sync $work/out.gz"
    ref+=("$last_ns")
done
# The records must hold the source, checked by an independent ZIP reader.
python3 "$here/check_image.py" "$work/packed.img" "$source_dev" || die "the compressed image does not hold its source"
row "compressed image" 3.0 "pigz -6 -p 2 < SRC > out.gz; sync out.gz" "${ours[@]}" -- "${ref[@]}"
rss_row "compressed image" "$rss"

echo "gzip -6 size..."
image_size=$(stat -c %s "$work/packed.img")
gzip_size=$(gzip -6 <"$source_dev" | wc -c)
size_ratio=$(awk -v a="$image_size" -v b="$gzip_size" 'BEGIN { printf "%.3f", a / b }')
size_result=$(awk -v r="$size_ratio" 'BEGIN { print (r <= 1.07) ? "PASS" : "MISS" }')
[[ $size_result == PASS ]] || missed=1

# --- Restores of compressed images -------------------------------------------------------
# restore_case NAME IMAGE: restores IMAGE onto the destination against pigz -d of out.gz.
restore_case() {
    local name=$1 image=$2
    ours=() ref=() rss=0
    wipe_target
    for ((i = 0; i < runs; i++)); do
        run_ours restore "$image" "$target_dev" --yes
        ours+=("$last_ns")
        if ((last_rss_kib > rss)); then rss=$last_rss_kib; fi
        if ((i == 0)); then
            cmp "$source_dev" "$target_dev" || die "$name: the restored disk differs from the source"
        fi
        run_reference "pigz -d -p 2 < $work/out.gz > $target_dev && sync $target_dev"
        ref+=("$last_ns")
    done
    cmp "$source_dev" "$target_dev" || die "pigz -d did not restore the source"
    row "$name" 3.0 "pigz -d -p 2 < out.gz > DST; sync DST" "${ours[@]}" -- "${ref[@]}"
    rss_row "$name" "$rss"
}

echo "restore..."
restore_case "restore of compressed image" "$work/packed.img"

# Records of 4 MiB units (64 sectors of 64 KiB): the restore holds records and their data by
# bytes, so its memory stays bounded whatever the unit.
echo "restore of 4 MiB units..."
"$cli" image "$work/source.disk" "$work/large-units.img" --compress --sector-size 65536 --sectors-per-track 64 \
    >"$work/ours.log" 2>&1 || die "imaging with 4 MiB units failed"
restore_case "restore of 4 MiB-unit image" "$work/large-units.img"
rm -f "$work/large-units.img"

# A file as the destination: it starts fully written, as the disk does.
echo "restore into a file..."
dd if=/dev/zero of="$work/restored.file" bs=4M count=$((size_mib / 4)) conv=fsync status=none
ours=() ref=() rss=0
for ((i = 0; i < runs; i++)); do
    run_ours restore "$work/packed.img" "$work/restored.file"
    ours+=("$last_ns")
    if ((last_rss_kib > rss)); then rss=$last_rss_kib; fi
    if ((i == 0)); then
        cmp "$source_dev" "$work/restored.file" || die "the restored file differs from the source"
    fi
    run_reference "pigz -d -p 2 < $work/out.gz > $work/restored.file && sync $work/restored.file"
    ref+=("$last_ns")
done
row "restore of compressed image, file" 3.0 "pigz -d -p 2 < out.gz > FILE; sync FILE" "${ours[@]}" -- "${ref[@]}"
rss_row "restore into a file" "$rss"
rm -f "$work/restored.file" "$work/out.gz" "$work/packed.img"

# --- An all-zero disk -------------------------------------------------------------------------
# Written out, so that its zeros are read from the storage as a used disk's are.
echo "all-zero disk..."
dd if=/dev/zero of="$work/zero.disk" bs=4M count=$((size_mib / 4)) conv=fsync status=none
zero_dev=$(attach "$work/zero.disk")
ours=() ref=() rss=0
for ((i = 0; i < runs; i++)); do
    rm -f "$work/zero.img"
    run_ours image "$zero_dev" "$work/zero.img" --compress
    ours+=("$last_ns")
    if ((last_rss_kib > rss)); then rss=$last_rss_kib; fi
    run_reference "dd if=$zero_dev of=/dev/null bs=4M iflag=direct status=none"
    ref+=("$last_ns")
done
python3 "$here/check_image.py" "$work/zero.img" "$zero_dev" || die "the zero disk's image does not hold it"
row "compressed image of zeros" 0.8 "dd if=ZERO of=/dev/null bs=4M iflag=direct" "${ours[@]}" -- "${ref[@]}"
rss_row "compressed image of zeros" "$rss"

# The restore of that image writes zeros over the whole destination: against dd writing them.
wipe_with_data() {
    dd if="$source_dev" of="$target_dev" bs=4M iflag=direct oflag=direct status=none
}
ours=() ref=() rss=0
for ((i = 0; i < runs; i++)); do
    wipe_with_data
    run_ours restore "$work/zero.img" "$target_dev" --yes
    ours+=("$last_ns")
    if ((last_rss_kib > rss)); then rss=$last_rss_kib; fi
    if ((i == 0)); then
        cmp "$zero_dev" "$target_dev" || die "the restored zero disk is not all zeros"
    fi
    wipe_with_data
    run_reference "dd if=/dev/zero of=$target_dev bs=4M count=$((size_mib / 4)) oflag=direct status=none"
    ref+=("$last_ns")
done
row "restore of zeros onto a disk" 1.0 "dd if=/dev/zero of=DST bs=4M oflag=direct" "${ours[@]}" -- "${ref[@]}"
rss_row "restore of zeros" "$rss"
rm -f "$work/zero.img"

# A raw image of it takes the room of its header, not of its zeros.
"$cli" image "$zero_dev" "$work/zero-raw.img" >"$work/ours.log" 2>&1 || die "the raw image of zeros failed"
cmp -i 4:0 "$work/zero-raw.img" "$zero_dev" || die "the raw image of zeros differs from its disk"
zero_room=$(du -B1 "$work/zero-raw.img" | cut -f1)
zero_room_ratio=$(awk -v a="$zero_room" -v b="$bytes" 'BEGIN { printf "%.4f", a / b }')
zero_room_result=$(awk -v r="$zero_room_ratio" 'BEGIN { print (r <= 0.01) ? "PASS" : "MISS" }')
[[ $zero_room_result == PASS ]] || missed=1
zero_fs=$(df --output=fstype "$work" | tail -n 1)
rm -f "$work/zero-raw.img"

# --- Report --------------------------------------------------------------------------------
echo
echo "Throughput: ${size_mib} MiB, MB/s = 10^6 bytes/s, median of $runs runs; ratio = ours / reference"
printf '%-34s %10s %10s %7s %8s  %s\n' "case" "ours MB/s" "ref MB/s" "ratio" "goal" "result"
printf '%s\n' "${rows[@]}"
echo
echo "Image size against gzip -6 of the same source"
printf '%-34s %10s %10s %7s %8s  %s\n' "case" "ours B" "gzip B" "ratio" "goal" "result"
printf '%-34s %10s %10s %7s %8s  %s\n' "compressed image size" "$image_size" "$gzip_size" "$size_ratio" "<= 1.07" "$size_result"
echo
echo "Room a raw image of the all-zero disk takes on $zero_fs, against the disk's size"
printf '%-34s %10s %10s %7s %8s  %s\n' "case" "room B" "disk B" "ratio" "goal" "result"
printf '%-34s %10s %10s %7s %8s  %s\n' "raw image of zeros" "$zero_room" "$bytes" "$zero_room_ratio" "<= 0.01" "$zero_room_result"
echo
echo "Peak memory of vesk-cli (max RSS over the runs)"
printf '%-34s %10s %18s  %s\n' "case" "MiB" "goal MiB" "result"
printf '%s\n' "${rss_rows[@]}"
echo
echo "References:"
printf '  %s\n' "${notes[@]}"
echo "  sizes: gzip -6 < SRC"
echo "Load average: $load_start at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end"

exit $((missed ? 2 : 0))

#!/usr/bin/env bash
# Reading inside an image, against the same reads from the raw disk through a loop device (root):
# time from `vesk-cli mount` to the last byte of one file of the ext4 partition, random 4 KiB read
# latency, sequential MB/s of the whole disk, and the mount server's peak memory, for a compressed
# image and for a raw one of the same 2 GiB disk.
#   bench/explore.sh [BUILD_DIR]     (default build; needs root, sgdisk, mkfs.ext4)
set -euo pipefail
build=${1:-build}
cli=$(realpath "$build/bin/vesk-cli")
work=$(mktemp -d)
loops=()
cleanup() {
  for dir in "$work"/view-*; do [[ -d $dir ]] && "$cli" unmount "$dir" >/dev/null 2>&1 || true; done
  umount "$work"/fs-* >/dev/null 2>&1 || true
  for loop in "${loops[@]}"; do losetup -d "$loop" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

disk=$work/disk.bin
truncate -s 2G "$disk"
sgdisk -n1:2048:+2000M -t1:8300 "$disk" >/dev/null
mkdir "$work/files"
head -c 64M /dev/urandom >"$work/files/big.bin"
for i in $(seq 1 200); do head -c $((RANDOM * 8)) /dev/urandom >"$work/files/small$i.bin"; done
truncate -s 2000M "$work/ext4.part"
mkfs.ext4 -q -F -d "$work/files" "$work/ext4.part"
dd if="$work/ext4.part" of="$disk" bs=1M seek=1 conv=notrunc,sparse status=none
rm "$work/ext4.part"
"$cli" image "$disk" "$work/disk.vimg" --compress >/dev/null 2>&1
"$cli" image "$disk" "$work/disk.img" >/dev/null 2>&1

now() { date +%s.%N; }
# Median of 2,000 random 4 KiB reads with O_DIRECT off, page cache dropped first, in microseconds.
random_reads() {
  python3 - "$1" <<'PY'
import os, random, sys, time
fd = os.open(sys.argv[1], os.O_RDONLY); size = os.lseek(fd, 0, 2); random.seed(1); times = []
for _ in range(2000):
    at = random.randrange(size // 4096) * 4096; t = time.perf_counter(); os.pread(fd, 4096, at); times.append(time.perf_counter() - t)
times.sort(); print(f"{times[len(times)//2]*1e6:.0f}")
PY
}
# Seconds to read a whole file, and MB/s.
sequential() {
  local t0 t1; t0=$(now); cat "$1" >/dev/null; t1=$(now)
  python3 -c "import sys; s=float(sys.argv[2])-float(sys.argv[1]); print(f'{2048/s:.0f}')" "$t0" "$t1"
}

echo "what                         first-file-s  random-4k-us  sequential-MB/s  peak-RSS-MiB"
# The reference: the raw disk through a loop device, its partition mounted as usual.
sync; echo 3 >/proc/sys/vm/drop_caches
t0=$(now)
loop=$(losetup -f --show -r "$disk"); loops+=("$loop")
loop1=$(losetup -f --show -r -o $((2048 * 512)) --sizelimit $((2000 << 20)) "$disk"); loops+=("$loop1")
mkdir "$work/fs-ref"; mount -o ro "$loop1" "$work/fs-ref"; cat "$work/fs-ref/small200.bin" >/dev/null; t1=$(now)
first=$(python3 -c "import sys; print(f'{float(sys.argv[2])-float(sys.argv[1]):.3f}')" "$t0" "$t1")
echo 3 >/proc/sys/vm/drop_caches; rand=$(random_reads "$loop")
echo 3 >/proc/sys/vm/drop_caches; seq=$(sequential "$loop")
printf "%-28s %12s  %12s  %15s  %12s\n" "loop device (reference)" "$first" "$rand" "$seq" "-"
umount "$work/fs-ref"

for kind in vimg img; do
  view=$work/view-$kind; mkdir "$view"
  sync; echo 3 >/proc/sys/vm/drop_caches
  t0=$(now)
  "$cli" mount "$work/disk.$kind" "$view" 2>/dev/null
  part=$(losetup -f --show -r "$view/p1"); loops+=("$part")
  mkdir "$work/fs-$kind"; mount -o ro "$part" "$work/fs-$kind"; cat "$work/fs-$kind/small200.bin" >/dev/null; t1=$(now)
  first=$(python3 -c "import sys; print(f'{float(sys.argv[2])-float(sys.argv[1]):.3f}')" "$t0" "$t1")
  umount "$work/fs-$kind"; losetup -d "$part"
  echo 3 >/proc/sys/vm/drop_caches; rand=$(random_reads "$view/disk")
  echo 3 >/proc/sys/vm/drop_caches; seq=$(sequential "$view/disk")
  server=$(awk -v d="$view" '$5 == d { for (i = 1; i <= NF; i++) if ($i ~ /^vesk-plenmar:/) { sub("vesk-plenmar:", "", $i); print $i } }' /proc/self/mountinfo)
  rss=$(awk '/VmHWM/ { printf "%.0f", $2 / 1024 }' "/proc/$server/status")
  printf "%-28s %12s  %12s  %15s  %12s\n" "vesk-cli mount, .$kind" "$first" "$rand" "$seq" "$rss"
  "$cli" unmount "$view"
done

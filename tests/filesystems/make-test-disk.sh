#!/usr/bin/env bash
# Makes a sparse test disk with a partition table and one file system of each kind the program
# reads, every one made and filled by its own tools (no mount, no loop device needed):
#   make-test-disk.sh OUT gpt|mbr FILE_MIB
# OUT/disk.img: partition 1 ext4 (1 GiB), 2 NTFS (1 GiB), 3 FAT32 (512 MiB), 4 exFAT (256 MiB),
# 5 swap (64 MiB; on MBR, in an extended partition), then unpartitioned space to 4 GiB.
# Partitions 1-3 get FILE_MIB, FILE_MIB*2/3 and FILE_MIB/3 MiB of random files in a folder tree;
# exFAT gets files too where exfat-fuse is installed (through a loop device). OUT/files/PART/ holds the same files, and
# OUT/layout the partitions' first byte and size, one "NUMBER OFFSET SIZE TYPE" per line.
set -euo pipefail
out=$1 scheme=$2 fileMib=$3
mkdir -p "$out/files"
disk=$out/disk.img
rm -f "$disk"
truncate -s 4G "$disk"
MiB=$((1024 * 1024))

if [[ $scheme == gpt ]]; then
  sgdisk -o -n1:1M:+1G -t1:8300 -n2:0:+1G -t2:0700 -n3:0:+512M -t3:0700 -n4:0:+256M -t4:0700 \
         -n5:0:+64M -t5:8200 "$disk" >/dev/null
else
  sfdisk -q "$disk" <<'TABLE'
label: dos
start=2048, size=1G, type=83
size=1G, type=7
size=512M, type=c
type=5
size=256M, type=7
size=64M, type=82
TABLE
fi
sfdisk -J "$disk" | python3 -c '
import json, sys
for p in json.load(sys.stdin)["partitiontable"]["partitions"]:
    number = int("".join(c for c in p["node"][-2:] if c.isdigit()))
    if p["type"] in ("5", "f"): continue
    print(number, p["start"] * 512, p["size"] * 512, p["type"])' > "$out/layout"
# Logical partitions 5 and 6 hold the fourth and fifth file systems.
[[ $scheme == mbr ]] && sed -i 's/^5 /4 /; s/^6 /5 /' "$out/layout"

# random files in a small tree: PART MIB
fill() {
  local dir=$out/files/$1 mib=$2
  mkdir -p "$dir/docs/deep" "$dir/media" "$dir/notes"
  local each=$(( (mib * MiB) / 4 ))
  head -c "$each" /dev/urandom > "$dir/media/first.bin"
  head -c "$each" /dev/urandom > "$dir/media/second.bin"
  head -c "$each" /dev/urandom > "$dir/docs/deep/third.bin"
  head -c $((each - 4096)) /dev/urandom > "$dir/docs/fourth.bin"
  for i in $(seq 1 40); do echo "small file $i" > "$dir/notes/small$i.txt"; done
}
part() { awk -v n="$1" '$1 == n {print $'"$2"'}' "$out/layout"; }
# Writes a file system image into its partition, leaving holes where it has none.
place() { dd if="$2" of="$disk" bs=1M seek=$(( $(part "$1" 2) / MiB )) conv=sparse,notrunc status=none; rm -f "$2"; }

fill 1 "$fileMib"
mkfs.ext4 -q -F -L linuxdata -d "$out/files/1" -E offset="$(part 1 2)" "$disk" $(( $(part 1 3) / 1024 ))k

fill 2 $((fileMib * 2 / 3))
truncate -s "$(part 2 3)" "$out/ntfs.img"
mkntfs -q -F -Q -L windata -p $(( $(part 2 2) / 512 )) -H 255 -S 63 "$out/ntfs.img" >/dev/null 2>&1
# ntfs-3g's own copy tool makes the folders' files; folders come from a FUSE mount where there is one.
mnt=$out/mnt
mkdir -p "$mnt"
ntfs-3g "$out/ntfs.img" "$mnt"
trap 'fusermount3 -u "$mnt" 2>/dev/null || umount "$mnt" 2>/dev/null || true' EXIT
cp -r "$out/files/2/." "$mnt/"
umount "$mnt"
place 2 "$out/ntfs.img"

fill 3 $((fileMib / 3))
truncate -s "$(part 3 3)" "$out/fat.img"
mkfs.vfat -F 32 -n FATDATA -h $(( $(part 3 2) / 512 )) "$out/fat.img" >/dev/null
(cd "$out/files/3" && find . -type d ! -name . | sort | while read -r d; do mmd -i "$out/fat.img" "::${d#.}"; done
 find . -type f | while read -r f; do mcopy -i "$out/fat.img" "$f" "::${f#.}"; done)
place 3 "$out/fat.img"

truncate -s "$(part 4 3)" "$out/exfat.img"
mkfs.exfat -L exdata "$out/exfat.img" >/dev/null
if command -v mount.exfat-fuse >/dev/null; then
  # exfat-fuse mounts block devices only.
  fill 4 $((fileMib / 6 + 1))
  loop=$(losetup -f --show "$out/exfat.img")
  trap 'umount "$mnt" 2>/dev/null; losetup -d "$loop"' EXIT
  mount.exfat-fuse "$loop" "$mnt" >/dev/null 2>&1
  cp -r "$out/files/4/." "$mnt/"
  umount "$mnt"
  losetup -d "$loop"
  trap - EXIT
fi
place 4 "$out/exfat.img"

truncate -s "$(part 5 3)" "$out/swap.img"
mkswap -q -L swapspace "$out/swap.img"
place 5 "$out/swap.img"
rmdir "$mnt"
trap - EXIT

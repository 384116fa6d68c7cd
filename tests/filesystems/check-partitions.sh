#!/usr/bin/env bash
# Checks the file systems of a copy of a disk made by make-test-disk.sh, each with its own tools:
#   check-partitions.sh COPY FIXTURE
# Every partition of FIXTURE/layout is taken out of COPY, checked without repairs (e2fsck -fn,
# ntfsfix -n, fsck.vfat -n, fsck.exfat -n) and its files compared with FIXTURE/files/N. Exits
# non-zero with what differs. Every FUSE mount it makes is undone, also on failure.
set -uo pipefail
copy=$1 fixture=$2
work=$(mktemp -d)
mnt=$work/mnt
mkdir -p "$mnt"
loop=
cleanup() {
  mountpoint -q "$mnt" && umount "$mnt"
  [[ -n $loop ]] && losetup -d "$loop"
  rm -rf "$work"
}
trap cleanup EXIT
MiB=$((1024 * 1024))
status=0
fail() { echo "partition $1: $2" >&2; status=1; }

while read -r number offset size _; do
  part=$work/part$number.img
  dd if="$copy" of="$part" bs=1M skip=$((offset / MiB)) count=$((size / MiB)) conv=sparse status=none
  type=$(blkid -o value -s TYPE "$part")
  got=$work/got$number
  mkdir -p "$got"
  case $type in
    ext4)
      e2fsck -fn "$part" >"$work/log" 2>&1 || fail "$number" "e2fsck: $(cat "$work/log")"
      debugfs -R "rdump / $got" "$part" >/dev/null 2>&1 || fail "$number" "debugfs cannot copy the files out"
      rm -rf "$got/lost+found" ;;
    ntfs)
      ntfsfix -n "$part" >"$work/log" 2>&1 || fail "$number" "ntfsfix: $(cat "$work/log")"
      ntfs-3g -o ro "$part" "$mnt" && cp -r "$mnt/." "$got/" && umount "$mnt" || fail "$number" "cannot read the files" ;;
    vfat)
      fsck.vfat -n "$part" >"$work/log" 2>&1 || fail "$number" "fsck.vfat: $(cat "$work/log")"
      mcopy -s -n -i "$part" "::/*" "$got/" 2>/dev/null || fail "$number" "mcopy cannot copy the files out" ;;
    exfat)
      fsck.exfat -n "$part" >"$work/log" 2>&1 || fail "$number" "fsck.exfat: $(cat "$work/log")"
      # exfat-fuse mounts block devices only.
      loop=$(losetup -f --show -r "$part")
      mount.exfat-fuse -o ro "$loop" "$mnt" >/dev/null 2>&1 && cp -r "$mnt/." "$got/" && umount "$mnt" ||
        fail "$number" "cannot read the files"
      losetup -d "$loop"; loop= ;;
    swap)
      [[ $(blkid -o value -s LABEL "$part") == swapspace ]] || fail "$number" "the swap header is lost" ;;
    *) fail "$number" "no file system found (${type:-none})" ;;
  esac
  if [[ -d $fixture/files/$number ]]; then
    diff -r "$fixture/files/$number" "$got" >"$work/log" 2>&1 || fail "$number" "files differ: $(head -5 "$work/log")"
  fi
  rm -f "$part"
done < "$fixture/layout"
exit $status

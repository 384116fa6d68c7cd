#!/usr/bin/python3
"""Tells udisksd about loop devices over files in one folder, as udevd would.

    udev-relay.py FOLDER STATE_FILE

udisksd learns of new devices only from udevd's messages, and udevd is never started here (it
would change the permissions of every other device). This listens to the kernel's block events
and, for a loop device whose file lies in FOLDER, writes its udev data file (with what
`blkid -o udev -p` says of it) and sends udevd's message for it, so that a loop device that
udisksd sets up (Manager.LoopSetup) gets its object and, with a file system, its Filesystem
interface. Every data file it writes is first recorded as "file PATH" in STATE_FILE, which
system-services.sh stop undoes. Events of other devices are left alone.
"""

import os
import socket
import struct
import subprocess
import sys

NETLINK_KOBJECT_UEVENT = 15
KERNEL_GROUP, UDEV_GROUP = 1, 2
UDEV_MAGIC = 0xFEEDCAFE
HEADER = struct.Struct("8sIIIIIIII")


def murmur_hash2(data, seed=0):
    """systemd's string_hash32, which libudev's socket filter compares the subsystem with."""
    m = 0x5BD1E995
    h = (seed ^ len(data)) & 0xFFFFFFFF
    whole = len(data) // 4 * 4
    for i in range(0, whole, 4):
        k = int.from_bytes(data[i:i + 4], "little")
        k = (k * m) & 0xFFFFFFFF
        k ^= k >> 24
        k = (k * m) & 0xFFFFFFFF
        h = ((h * m) & 0xFFFFFFFF) ^ k
    rest = data[whole:]
    if len(rest) == 3:
        h ^= rest[2] << 16
    if len(rest) >= 2:
        h ^= rest[1] << 8
    if rest:
        h ^= rest[0]
        h = (h * m) & 0xFFFFFFFF
    h ^= h >> 13
    h = (h * m) & 0xFFFFFFFF
    return h ^ (h >> 15)


def backing_file(name):
    try:
        with open(f"/sys/block/{name}/loop/backing_file") as f:
            return f.read().strip()
    except OSError:
        return ""


def file_system_properties(device):
    out = subprocess.run(["blkid", "-o", "udev", "-p", device], capture_output=True, text=True).stdout
    return dict(line.split("=", 1) for line in out.splitlines() if "=" in line)


def main():
    folder = os.path.realpath(sys.argv[1]) + "/"
    state_file = sys.argv[2]
    kernel = socket.socket(socket.AF_NETLINK, socket.SOCK_DGRAM, NETLINK_KOBJECT_UEVENT)
    kernel.bind((0, KERNEL_GROUP))
    udev = socket.socket(socket.AF_NETLINK, socket.SOCK_DGRAM, NETLINK_KOBJECT_UEVENT)
    udev.bind((0, 0))
    written = set()
    print("listening", flush=True)
    while True:
        fields = kernel.recv(1 << 16).split(b"\0")
        event = dict(f.decode().split("=", 1) for f in fields[1:] if b"=" in f)
        name = event.get("DEVNAME", "")
        if event.get("SUBSYSTEM") != "block" or not name.startswith("loop"):
            continue
        device = "/dev/" + name
        data_file = f"/run/udev/data/b{event['MAJOR']}:{event['MINOR']}"
        # A device that let go of its file keeps its object: only its data changes.
        if not backing_file(name).startswith(folder) and data_file not in written:
            continue
        properties = file_system_properties(device) if backing_file(name) else {}
        if data_file not in written:
            with open(state_file, "a") as state:
                state.write(f"file {data_file}\n")
            written.add(data_file)
        with open(data_file, "w") as data:
            data.write("I:1\n" + "".join(f"E:{k}={v}\n" for k, v in properties.items()))
        event.update(properties, DEVNAME=device, USEC_INITIALIZED="1")
        body = b"".join(f"{k}={v}".encode() + b"\0" for k, v in event.items())
        header = HEADER.pack(b"libudev", socket.htonl(UDEV_MAGIC), HEADER.size, HEADER.size, len(body),
                             socket.htonl(murmur_hash2(b"block")), 0, 0, 0)
        udev.sendto(header + body, (0, UDEV_GROUP))
        print("relayed", event.get("ACTION"), device, properties.get("ID_FS_TYPE", ""), flush=True)


if __name__ == "__main__":
    main()

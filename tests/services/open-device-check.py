#!/usr/bin/python3
"""Opens a block device through UDisks2 as the calling user and reads its first bytes.

    open-device-check.py [--bytes N] DEVICE

DEVICE is /dev/loopN, loopN or a UDisks2 object path. The device is opened with mode "r" and
O_DIRECT through org.freedesktop.UDisks2.Block.OpenDevice; the first N bytes (4096 by default,
a multiple of 512) are read from the returned descriptor and printed as one line of hex.

Exit status: 0 read; 3 refused by polkit; 1 any other failure; 77 python3-dbus or the system
bus is missing. A failed call prints its D-Bus error name on stdout.

Uses python3-dbus (Debian's package): it hands the Unix fd of the reply to the caller, which
gdbus and busctl cannot do from the command line.
"""

import argparse
import mmap
import os
import re
import sys

try:
    import dbus
except ImportError:
    print("open-device-check: python3-dbus is not installed", file=sys.stderr)
    sys.exit(77)

BLOCK_PATH = "/org/freedesktop/UDisks2/block_devices/"
# OpenDevice waits for polkitd; a refusal comes at once when no authentication agent runs.
CALL_TIMEOUT_S = 30


def object_path(device):
    if device.startswith("/org/"):
        return device
    name = os.path.basename(os.path.realpath(device) if device.startswith("/") else device)
    # The escaping udisksd applies to names in object paths.
    return BLOCK_PATH + re.sub(r"[^A-Za-z0-9_]", lambda m: "_%02x" % ord(m.group(0)), name)


def open_flags(fd):
    with open("/proc/self/fdinfo/%d" % fd) as info:
        for line in info:
            if line.startswith("flags:"):
                return int(line.split()[1], 8)
    raise RuntimeError("no flags in fdinfo")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bytes", type=int, default=4096)
    parser.add_argument("device")
    args = parser.parse_args()
    if args.bytes <= 0 or args.bytes % 512:
        parser.error("--bytes must be a positive multiple of 512")

    try:
        bus = dbus.SystemBus()
    except dbus.DBusException as error:
        print("open-device-check: no system bus: %s" % error, file=sys.stderr)
        return 77

    # Called by the unique name of the running udisksd: by the well-known name, a call when none
    # runs would have the bus launch one that nobody stops.
    try:
        owner = bus.get_name_owner("org.freedesktop.UDisks2")
    except dbus.DBusException as error:
        print(error.get_dbus_name())
        print("open-device-check: udisksd is not running", file=sys.stderr)
        return 1

    try:
        block = dbus.Interface(
            bus.get_object(owner, object_path(args.device), introspect=False),
            "org.freedesktop.UDisks2.Block")
        reply = block.OpenDevice("r", {"flags": dbus.Int32(os.O_DIRECT)},
                                 signature="sa{sv}", timeout=CALL_TIMEOUT_S)
    except dbus.DBusException as error:
        name = error.get_dbus_name() or ""
        print(name)
        print("open-device-check: %s" % error, file=sys.stderr)
        return 3 if name.startswith("org.freedesktop.UDisks2.Error.NotAuthorized") else 1

    fd = reply.take()
    try:
        flags = open_flags(fd)
        if flags & os.O_ACCMODE != os.O_RDONLY:
            print("open-device-check: descriptor is not read-only (flags %o)" % flags,
                  file=sys.stderr)
            return 1
        if not flags & os.O_DIRECT:
            print("open-device-check: descriptor came back without O_DIRECT (flags %o)" % flags,
                  file=sys.stderr)
            return 1
        # O_DIRECT needs an aligned buffer; an anonymous mapping is page aligned.
        buffer = mmap.mmap(-1, args.bytes)
        count = os.preadv(fd, [buffer], 0)
        if count != args.bytes:
            print("open-device-check: read %d of %d bytes" % (count, args.bytes),
                  file=sys.stderr)
            return 1
        print(buffer[:count].hex())
        return 0
    except OSError as error:
        print("open-device-check: %s" % error, file=sys.stderr)
        return 1
    finally:
        os.close(fd)


if __name__ == "__main__":
    sys.exit(main())

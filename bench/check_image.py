#!/usr/bin/env python3
"""Checks that a compressed image holds exactly the bytes of SOURCE: after the 4-byte header,
each record is a 4-byte little-endian length and a ZIP archive of one entry, whose data (CRC
checked by Python's zipfile) follow on from the previous record's.

usage: check_image.py IMAGE SOURCE
"""

import io
import struct
import sys
import zipfile


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[-1])
    methods = {}
    records = 0
    offset = 0
    with open(sys.argv[1], "rb") as image, open(sys.argv[2], "rb") as source:
        image.read(4)
        while True:
            field = image.read(4)
            if not field:
                break
            if len(field) != 4:
                sys.exit(f"check_image.py: record {records}: truncated length field")
            (length,) = struct.unpack("<I", field)
            archive = image.read(length)
            if len(archive) != length:
                sys.exit(f"check_image.py: record {records}: truncated archive")
            with zipfile.ZipFile(io.BytesIO(archive)) as zf:
                entries = zf.infolist()
                if len(entries) != 1:
                    sys.exit(f"check_image.py: record {records}: {len(entries)} entries")
                data = zf.read(entries[0])
                methods[entries[0].compress_type] = methods.get(entries[0].compress_type, 0) + 1
            expected = source.read(len(data))
            if data != expected:
                sys.exit(f"check_image.py: record {records} differs from the source at byte {offset}")
            offset += len(data)
            records += 1
        if source.read(1):
            sys.exit(f"check_image.py: the image ends at byte {offset}, before the source does")
    names = {zipfile.ZIP_STORED: "stored", zipfile.ZIP_DEFLATED: "deflated"}
    kinds = ", ".join(f"{count} {names.get(m, m)}" for m, count in sorted(methods.items()))
    print(f"check_image.py: {records} records ({kinds}), {offset} bytes, all match")


if __name__ == "__main__":
    main()

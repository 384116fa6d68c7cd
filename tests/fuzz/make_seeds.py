#!/usr/bin/env python3
"""Writes the seed images of the image restore fuzzer into the folder given: a sound compressed
image and that image with each fault the restore must meet, made with Python's zipfile and zlib,
independently of the program's own writer."""
import io
import os
import random
import struct
import sys
import zipfile
import zlib

RAW = struct.pack('<I', 11250)
COMPRESSED = struct.pack('<I', 11251)


def archive(data, method=zipfile.ZIP_DEFLATED, place=None):
    """One entry; `place` (offset, total) is stated in the archive's comment as the program does."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, 'w', compression=method, compresslevel=6) as z:
        info = zipfile.ZipInfo('', date_time=(2026, 1, 2, 3, 4, 6))
        info.compress_type = method
        info.external_attr = 0x20
        z.writestr(info, data)
        if place is not None:
            z.comment = b'vesk at=%020d of=%020d' % place
    return out.getvalue()


def record(archive_bytes):
    return struct.pack('<I', len(archive_bytes)) + archive_bytes


def with_sizes(archive_bytes, declared):
    """The archive with both size fields of its entry, local and central, set to `declared`."""
    a = bytearray(archive_bytes)
    struct.pack_into('<I', a, 22, declared)
    directory = struct.unpack_from('<I', a, len(a) - 22 + 16)[0]
    struct.pack_into('<I', a, directory + 24, declared)
    return bytes(a)


def main(folder):
    rng = random.Random(11251)
    units = [
        b''.join(b'sector %04d of a text-like unit; ' % i for i in range(64))[:2048],
        bytes(rng.getrandbits(8) for _ in range(2048)),
        bytes(512),
        bytes(rng.getrandbits(8) for _ in range(512)),
    ]
    archives = [archive(u) for u in units]
    records = [record(a) for a in archives]
    good = COMPRESSED + b''.join(records)
    second = len(COMPRESSED) + len(records[0])  # where record 1 starts

    def replace(k, new_archive):
        start = len(COMPRESSED) + sum(len(r) for r in records[:k])
        return good[:start] + record(new_archive) + good[start + len(records[k]):]

    # The same units with their places stated.
    total = sum(len(u) for u in units)
    offsets = [sum(len(u) for u in units[:k]) for k in range(len(units))]
    placed = [record(archive(u, place=(offsets[k], total))) for k, u in enumerate(units)]
    stated = COMPRESSED + b''.join(placed)

    stored = archive(units[1], zipfile.ZIP_STORED)
    flipped = bytearray(stored)
    flipped[30 + 100] ^= 1
    seeds = {
        'good': good,
        'header-only': COMPRESSED,
        'raw': RAW + bytes(rng.getrandbits(8) for _ in range(3000)),
        'raw-header-only': RAW,
        'unknown-header': b'PK\x03\x04' + good[4:],
        'empty': b'',
        'stored-record': replace(1, stored),
        'archive-cut-short': good[:second + 4 + len(archives[1]) // 2],
        'length-field-cut-short': good[:second + 2],
        'partial-length-field-after-the-last-record': good + b'\x01\x00\x00',
        'length-one-byte-past-the-end': good[:second] + struct.pack('<I', len(good) - second - 4 + 1) + good[second + 4:],
        'huge-length': good[:second] + struct.pack('<I', 0xFFFFFFFF) + good[second + 4:],
        'empty-record': good[:second] + struct.pack('<I', 0) + good[second:],
        'not-an-archive': replace(1, b'x' * 100),
        'crc-mismatch': replace(1, bytes(flipped)),
        'zip-bomb': replace(2, archive(bytes(4 * 1024 * 1024 + 1))),
        'zip-bomb-understating-its-size': replace(2, with_sizes(archive(bytes(64 * 1024)), 512)),
        'empty-entry': replace(2, archive(b'')),
        'more-than-the-disk': COMPRESSED + record(archive(bytes(4096))) * 70,
        'stated': stated,
        'stated-cut-at-a-record-boundary': COMPRESSED + b''.join(placed[:3]),
        'stated-record-from-another-place': COMPRESSED + placed[0] + placed[0] + b''.join(placed[2:]),
        'stated-record-of-another-image': COMPRESSED + placed[0] + record(archive(units[1], place=(2048, 2 * total)))
        + b''.join(placed[2:]),
        'record-of-another-unit-spliced': COMPRESSED + records[0] + record(archive(bytes(1536))) + b''.join(records[1:]),
    }
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name + '.img'), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main(sys.argv[1])

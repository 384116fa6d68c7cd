#!/usr/bin/env python3
"""Writes SIZE_MIB MiB of mixed disk-like data to OUT: program binaries, plain text, runs of zeros
and runs of random bytes, in segments of varying length.

The same seed on the same installed system gives the same bytes: segment kinds and lengths and
the random runs come from a seeded generator, files are taken in sorted path order.

usage: mixed_data.py OUT SIZE_MIB [SEED]
"""

import gzip
import os
import random
import sys

MIB = 1 << 20

BINARY_ROOTS = ["/usr/bin", "/usr/sbin", "/usr/lib", "/usr/libexec"]
TEXT_ROOTS = ["/usr/share/doc", "/usr/share/man", "/usr/share/common-licenses", "/usr/share/perl5"]

# Kind weights by bytes: roughly what a used system disk holds.
WEIGHTS = {"binary": 40, "text": 25, "zeros": 20, "random": 15}


def sorted_files(roots):
    for root in roots:
        for directory, subdirs, names in os.walk(root):
            subdirs.sort()
            for name in sorted(names):
                path = os.path.join(directory, name)
                if os.path.isfile(path) and not os.path.islink(path):
                    yield path


def read_prefix(path, count):
    try:
        with open(path, "rb") as f:
            return f.read(count)
    except OSError:
        return b""


def elf_files():
    for path in sorted_files(BINARY_ROOTS):
        if read_prefix(path, 4) == b"\x7fELF":
            yield path


def text_contents():
    """The text of plain and gzip-compressed documents, decompressed."""
    for path in sorted_files(TEXT_ROOTS):
        try:
            if path.endswith(".gz"):
                with gzip.open(path, "rb") as f:
                    data = f.read()
            else:
                with open(path, "rb") as f:
                    data = f.read()
        except (OSError, EOFError, gzip.BadGzipFile):
            continue
        # Text only: little control data, no NULs.
        if not data or b"\0" in data[:4096]:
            continue
        yield data


def binary_contents():
    for path in elf_files():
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError:
            continue
        if data:
            yield data


class Stream:
    """Concatenates the pieces a source yields, starting over when it runs out."""

    def __init__(self, source):
        self.source = source
        self.pieces = source()
        self.pending = b""

    def take(self, count):
        out = bytearray()
        restarted = False
        while len(out) < count:
            if not self.pending:
                piece = next(self.pieces, None)
                if piece is None:
                    if restarted:
                        raise SystemExit("mixed_data.py: no input files found")
                    restarted = True
                    self.pieces = self.source()
                    continue
                self.pending = piece
            need = count - len(out)
            out += self.pending[:need]
            self.pending = self.pending[need:]
        return bytes(out)


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__.strip().splitlines()[-1])
    out_path = sys.argv[1]
    total = int(sys.argv[2]) * MIB
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) == 4 else 20240601)

    streams = {"binary": Stream(binary_contents), "text": Stream(text_contents)}
    kinds = list(WEIGHTS)
    weights = [WEIGHTS[k] for k in kinds]
    written = 0
    with open(out_path, "wb") as out:
        while written < total:
            kind = rng.choices(kinds, weights)[0]
            # Segment lengths are not unit-aligned, so units straddle kinds as on a real disk.
            length = min(total - written, rng.randrange(64 * 1024, 6 * MIB))
            if kind == "zeros":
                data = bytes(length)
            elif kind == "random":
                data = rng.randbytes(length)
            else:
                data = streams[kind].take(length)
            out.write(data)
            written += length


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Packs PNG images into one Windows icon file: make_icon.py OUT.ico IN.png...

Each image is stored as PNG, which Windows reads in icons since Vista."""
import struct
import sys


def size_of(png):
    if png[:8] != b"\x89PNG\r\n\x1a\n" or png[12:16] != b"IHDR":
        raise SystemExit("not a PNG image")
    return struct.unpack(">II", png[16:24])


def main(out, sources):
    images = [open(path, "rb").read() for path in sources]
    offset = 6 + 16 * len(images)
    entries, data = b"", b""
    for png in sorted(images, key=size_of):
        width, height = size_of(png)
        if width > 256 or height > 256:
            raise SystemExit("an icon is at most 256 pixels wide")
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(png),
                               offset + len(data))
        data += png
    with open(out, "wb") as ico:
        ico.write(struct.pack("<HHH", 0, 1, len(images)) + entries + data)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2:])

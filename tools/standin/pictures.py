"""Small solid-colour PNG pictures made on the fly (message-category avatars)."""

import hashlib
import struct
import zlib


def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def solid_png(seed, size=32):
    """A size x size RGB picture whose colour follows from the seed text."""
    red, green, blue = hashlib.md5(seed.encode("utf-8")).digest()[:3]
    row = b"\x00" + bytes((red, green, blue)) * size
    header = struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header)
            + _chunk(b"IDAT", zlib.compress(row * size)) + _chunk(b"IEND", b""))

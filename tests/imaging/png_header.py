"""Writes a PNG that promises WIDTH x HEIGHT RGB pixels but holds almost no
image data: a tiny file naming a huge picture. Usage: WIDTH HEIGHT FILE"""
import struct
import sys
import zlib


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


width, height = int(sys.argv[1]), int(sys.argv[2])
with open(sys.argv[3], "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"\0" * 1000)) + chunk(b"IEND", b""))

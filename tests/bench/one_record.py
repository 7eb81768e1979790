#!/usr/bin/env python3
"""Turns a builder-made setup file into one that also carries a single large
file as one record, written as a stream: the package's trailer is moved past
the new record, its file count raised and its checksum switched off (1234).
The file's bytes follow from its size alone.

usage: one_record.py SETUP_IN SETUP_OUT NAME MIB
"""
import struct
import sys
import zlib

TRAILER = 74
END_AT = 248  # end-of-package position in an executable image


def chunk(index):
    # Repeated text, different in every MiB: the output, not the package, is large.
    line = b"record %08d of a file stored as a single record\r\n" % index
    return (line * (1048576 // len(line) + 1))[:1048576]


def main():
    src, dst, name, mib = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    data = open(src, "rb").read()
    end = len(data)
    if data[:2] == b"MZ" and data[256:258] == b"PE":
        high, low = struct.unpack_from("<II", data, END_AT)
        end = (high << 32 | low) or end
    trailer = bytearray(data[end - TRAILER:end])
    body = bytearray(data[:end - TRAILER])
    with open(dst, "wb") as out:
        out.write(body)
        length_at = out.tell()
        out.write(b"\0\0\0\0")
        z = zlib.compressobj(1)
        size = out.write(z.compress(b"|%s|0|\0" % name.encode()))
        for i in range(mib):
            size += out.write(z.compress(chunk(i)))
        size += out.write(z.flush())
        assert size < 2**31
        count, = struct.unpack_from("<I", trailer, 8)
        struct.pack_into("<I", trailer, 8, count + 1)
        struct.pack_into("<I", trailer, 16, 1234)
        out.write(trailer)
        total = out.tell()
        out.seek(length_at)
        out.write(struct.pack("<i", size))
        if body[:2] == b"MZ" and body[256:258] == b"PE":
            out.seek(END_AT)
            out.write(struct.pack("<II", total >> 32, total & 0xFFFFFFFF))


if __name__ == "__main__":
    main()

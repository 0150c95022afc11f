#!/usr/bin/env python3
"""Writes the seed corpus of the plug-in fuzz targets: small, valid calls
with settings that make each converter do its work. Run from anywhere."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def event(time, status, d1, d2, b6=0, b7=0):
    return struct.pack("<I", time & 0xFFFFFF)[:3] + bytes([status, d1, d2, b6, b7])


def note(time, key, vel, length, ch=0):
    return struct.pack("<I", time)[:3] + bytes([key, vel]) + struct.pack("<H", length) + bytes([ch])


def end(time):
    return event(time, 0xFF, 0xFF, 0)


def song():
    recs = [event(0, 0xFF, 0xFD, 120), event(0, 0xFF, 0xFE, 0), event(0, 0xB0, 7, 40)]
    for bar in range(4):
        for beat in range(4):
            t = bar * 384 + beat * 96
            recs.append(event(t, 0xB0, 7, (bar * 40 + beat * 10) % 128))
            recs.append(note(t + (beat % 3), 36 + beat, 100 - beat * 10, 90))
            if beat == 2:
                recs.append(note(t, 60, 80, 40))
                recs.append(note(t + 20, 60, 70, 30))
    recs.sort(key=lambda r: (struct.unpack("<I", r[:3] + b"\0")[0],
                             3 if r[3] < 0x80 else {0xFE: 0, 0xFD: 1}.get(r[4], 2)))
    return b"".join(recs) + end(4 * 384)


def variation(pairs):
    out = bytearray(36)
    for index, (amount, spread) in pairs.items():
        struct.pack_into("<hh", out, 4 * index, amount, spread)
    return bytes(out)


def params(size, fields):
    out = bytearray(808)
    for offset, fmt, value in fields:
        struct.pack_into(fmt, out, offset, value)
    return bytes(out)


ALL = {i: (100, 10) for i in range(8)}
SEEDS = {
    "quantizer": params(10, [(2, "<h", 16), (4, "<h", 7), (6, "<h", 5)]),
    "smoother": params(12, [(4, "<h", 10), (6, "<h", 5)]),
    "phraser": params(10, [(6, "<h", 2), (8, "<h", 10)]),
    "doubler": params(42, [(2, "<h", 16), (6, "<h", 127), (22, "<h", 12), (26, "<h", 4), (28, "<h", 1),
                           (34, "<d", 0.8)]),
    "roller": params(140, [(2, "<h", 16), (4, "<h", 36), (6, "<h", 38), (60, "<h", 1), (68, "<h", 1),
                           (100, "<d", 0.9), (108, "<d", 1.1)]),
    "articulator": params(808, [(2, "<h", 16), (6, "<h", 127), (12, "<h", 64), (792, "<h", 110), (794, "<h", 90),
                                (796, "<h", 80), (800, "<h", 24)]
                          + [(24 + 2 * i, "<h", 100 + i % 40) for i in range(128)]
                          + [(280 + 2 * i, "<h", 256 + i % 20) for i in range(128)]
                          + [(536 + 2 * i, "<h", i % 30) for i in range(128)]),
}


def main():
    for name, block in SEEDS.items():
        folder = os.path.join(HERE, "corpus", name)
        os.makedirs(folder, exist_ok=True)
        for index, (spare, controller) in enumerate([(255, 7), (3, 1)]):
            data = bytes([1]) + block + variation(ALL) + variation(ALL)
            data += struct.pack("<IIIBBB", 0x0204, 96, controller, spare, 0, 0) + song()
            with open(os.path.join(folder, f"song{index}"), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()

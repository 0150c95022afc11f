#!/usr/bin/env python3
"""Writes a small General MIDI song with drums: piano, bass, strings and a
drum kit on channel 10, each with a program change, played slightly off the
beat so that converters have something to tighten.

Run: python3 scripts/make_gm_song.py examples/gm_song.mid
"""
import random
import struct
import sys

DIVISION = 96
BARS = 8


def var_len(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def track(events):
    """events: (tick, bytes) in any order; written in time order with an end of track."""
    data, now = b"", 0
    for tick, message in sorted(events, key=lambda e: e[0]):
        data += var_len(tick - now) + message
        now = tick
    data += var_len(0) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(data)) + data


def name(text):
    raw = text.encode()
    return b"\xff\x03" + var_len(len(raw)) + raw


def note(events, channel, tick, key, velocity, length):
    events.append((tick, bytes([0x90 | channel, key, velocity])))
    events.append((tick + length, bytes([0x80 | channel, key, 0])))


def main(path):
    rng = random.Random(7)
    loose = lambda: rng.randint(-7, 7)  # ticks off the grid, as played
    bar = 4 * DIVISION
    chords = [[60, 64, 67], [57, 60, 64], [53, 57, 60], [55, 59, 62]]  # C Am F G
    roots = [36, 33, 29, 31]

    conductor = [(0, name("GM demo song")), (0, b"\xff\x51\x03" + (600000).to_bytes(3, "big")),
                 (0, b"\xff\x58\x04\x04\x02\x18\x08")]
    piano, bass, strings, drums = ([(0, name(n))] for n in ("Piano", "Bass", "Strings", "Drums"))
    piano.append((0, b"\xc0\x00"))    # Acoustic Grand Piano
    bass.append((0, b"\xc1\x21"))     # Electric Bass (finger)
    strings.append((0, b"\xc2\x30"))  # String Ensemble 1
    for b in range(BARS):
        start = b * bar
        chord, root = chords[b % 4], roots[b % 4]
        for beat in range(4):
            for key in chord:
                note(piano, 0, max(0, start + beat * DIVISION + loose()), key, 70 + rng.randint(-10, 10), 80)
        for eighth in range(8):
            note(bass, 1, max(0, start + eighth * 48 + loose()), root + (12 if eighth % 4 == 3 else 0),
                 90 + rng.randint(-12, 8), 40)
        for key in chord:
            note(strings, 2, start, key + 12, 50, bar - 4)
        for eighth in range(8):
            t = max(0, start + eighth * 48 + loose())
            note(drums, 9, t, 42, 60 + rng.randint(-15, 15), 20)  # closed hi-hat
        for beat in (0, 2):
            note(drums, 9, max(0, start + beat * DIVISION + loose()), 36, 110, 40)  # kick
        for beat in (1, 3):
            note(drums, 9, start + beat * DIVISION + loose(), 38, 100, 40)  # snare
        if b % 4 == 0:
            note(drums, 9, start, 49, 100, 90)  # crash
    tracks = [conductor, piano, bass, strings, drums]
    header = b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), DIVISION)
    with open(path, "wb") as out:
        out.write(header + b"".join(track(t) for t in tracks))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])

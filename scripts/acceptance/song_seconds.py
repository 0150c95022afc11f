#!/usr/bin/env python3
"""Acceptance check, kept apart from the test command: zorp.Song's note
times in seconds against an independent exact computation, on a folder of
songs never seen by the tests.

For every .mid/.midi/.kar file under FOLDER, mido reads the events; the notes
are paired first on, first off per track, channel and key (a note left
sounding ends with its track), and each time is worked out exactly from the
tempo events (all tracks' in formats 0 and 1, each track's own in format 2;
at one tick the last holds) in whole microseconds times ticks. zorp's notes
must be the same notes, and every start and end in seconds within the
tolerance (1 ms unless --tolerance says otherwise).

    PYTHONPATH=build/python python3 scripts/acceptance/song_seconds.py ~/midi-corpus

Prints one line per song off by more than the tolerance (or whose notes
differ, or that zorp refuses while mido reads it), then a summary. Exit
status: 0 when every song mido reads passes, 1 otherwise, 2 for bad usage.
"""

from __future__ import annotations

import argparse
import bisect
import sys
from fractions import Fraction
from pathlib import Path

try:
    import mido
except ImportError:
    sys.exit("song_seconds: needs mido (apt-get install python3-mido)")
import zorp

SUFFIXES = {".mid", ".midi", ".kar"}


def exact_clocks(midi):
    """Per track, tick -> exact seconds (a Fraction), or None for SMPTE time."""
    division = midi.ticks_per_beat

    def tempo_events(tracks):
        events = []
        for t, track in tracks:
            tick = 0
            for order, message in enumerate(track):
                tick += message.time
                if message.type == "set_tempo":
                    events.append((tick, t, order, message.tempo))
        events.sort(key=lambda e: (e[0], e[1], e[2]))
        return events

    def clock(events):
        ticks, micros, starts = [0], [500000], [0]
        for tick, _t, _o, tempo in events:
            starts.append(starts[-1] + (tick - ticks[-1]) * micros[-1])
            ticks.append(tick)
            micros.append(tempo)

        def seconds(tick):
            i = bisect.bisect_right(ticks, tick) - 1
            return Fraction(starts[i] + (tick - ticks[i]) * micros[i], division * 1_000_000)
        return seconds

    tracks = list(enumerate(midi.tracks))
    if midi.type == 2:
        return [clock(tempo_events([pair])) for pair in tracks]
    shared = clock(tempo_events(tracks))
    return [shared] * len(tracks)


def paired_notes(midi):
    """(track from 1, channel from 1, key, start tick, end tick) in track, then start order."""
    notes = []
    for t, track in enumerate(midi.tracks, 1):
        tick, waiting, mine = 0, {}, []
        for message in track:
            tick += message.time
            if message.type == "note_on" and message.velocity > 0:
                waiting.setdefault((message.channel, message.note), []).append(len(mine))
                mine.append([t, message.channel + 1, message.note, tick, None])
            elif message.type in ("note_on", "note_off"):
                queue = waiting.get((message.channel, message.note))
                if queue:
                    mine[queue.pop(0)][4] = tick
        for queue in waiting.values():
            for at in queue:
                mine[at][4] = tick
        notes.extend(tuple(n) for n in mine)
    return notes


def check(path: Path, tolerance: float) -> tuple[str, float, int]:
    """('pass'|'skip'|'fail', worst gap in seconds, notes) and prints why a song fails."""
    try:
        midi = mido.MidiFile(path, clip=True)
    except Exception as error:  # mido's readers raise many kinds
        return "skip", 0.0, 0
    if midi.ticks_per_beat & 0x8000 or midi.ticks_per_beat == 0:
        return "skip", 0.0, 0  # SMPTE time: mido keeps no frame rate
    try:
        song = zorp.Song.open(path)
    except zorp.Error as error:
        print(f"FAIL {path}: zorp refuses what mido reads: {error}")
        return "fail", float("inf"), 0
    expected = paired_notes(midi)
    ticks = song.notes("tick")
    seconds = song.notes("second")
    got = [(int(n["track"]), int(n["channel"]), int(n["key"]), int(n["start"]), int(n["end"])) for n in ticks]
    if got != expected:
        first = next((i for i, (a, b) in enumerate(zip(got, expected)) if a != b), min(len(got), len(expected)))
        print(f"FAIL {path}: the notes differ from mido's ({len(got)} against {len(expected)}; first at "
              f"{first}: {got[first] if first < len(got) else None} against "
              f"{expected[first] if first < len(expected) else None})")
        return "fail", float("inf"), len(got)
    clocks = exact_clocks(midi)
    worst = 0.0
    for (track, _c, _k, start, end), row in zip(expected, seconds):
        clock = clocks[track - 1]
        for tick, value in ((start, row["start"]), (end, row["end"])):
            worst = max(worst, abs(float(Fraction(float(value)) - clock(tick))))
    if worst > tolerance:
        print(f"FAIL {path}: a note is off by {worst * 1000:.6f} ms")
        return "fail", worst, len(got)
    return "pass", worst, len(got)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folder", type=Path, help="a folder searched for .mid, .midi and .kar files")
    parser.add_argument("--tolerance", type=float, default=0.001, help="seconds a note may be off (default 0.001)")
    args = parser.parse_args()
    if not args.folder.is_dir():
        parser.error(f"{args.folder} is not a folder")
    paths = sorted(p for p in args.folder.rglob("*") if p.suffix.lower() in SUFFIXES and p.is_file())
    if not paths:
        parser.error(f"no MIDI files under {args.folder}")
    counts = {"pass": 0, "skip": 0, "fail": 0}
    worst, worst_path, notes = 0.0, None, 0
    for path in paths:
        outcome, gap, count = check(path, args.tolerance)
        counts[outcome] += 1
        notes += count
        if outcome == "pass" and gap >= worst:
            worst, worst_path = gap, path
    print(f"{len(paths)} songs: {counts['pass']} pass, {counts['fail']} fail, {counts['skip']} mido cannot read "
          f"(or SMPTE time); {notes} notes; worst passing gap {worst * 1e6:.3f} µs"
          + (f" ({worst_path})" if worst_path else ""))
    return 1 if counts["fail"] else 0


if __name__ == "__main__":
    sys.exit(main())

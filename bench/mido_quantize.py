"""A quantizer written with mido, for comparison with the tool: reads a MIDI
file, moves every note-on and note-off to the nearest sixteenth, and writes
the file. Used by host_bench as the pure-Python way of doing the job.

    python3 bench/mido_quantize.py IN.mid OUT.mid"""

import sys

import mido


def quantize(track: mido.MidiTrack, grid: int) -> mido.MidiTrack:
    now, timed = 0, []
    for message in track:
        now += message.time
        at = now
        if message.type in ("note_on", "note_off"):
            at = (now + grid // 2) // grid * grid
        timed.append((at, len(timed), message))
    timed.sort(key=lambda t: (t[0], t[1]))
    out, last = mido.MidiTrack(), 0
    for at, _, message in timed:
        out.append(message.copy(time=at - last))
        last = at
    return out


def main() -> None:
    song = mido.MidiFile(sys.argv[1])
    grid = song.ticks_per_beat // 4
    song.tracks = [quantize(track, grid) for track in song.tracks]
    song.save(sys.argv[2])


if __name__ == "__main__":
    main()

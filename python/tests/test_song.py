"""zorp.Song against an independent reader (mido) with an exact tempo-map
computation, from_notes round trips, and the arguments it refuses."""

from fractions import Fraction

import numpy as np
import pytest

import zorp
from conftest import EXAMPLE, real_songs

mido = pytest.importorskip("mido")


# ---- the independent side: mido's events, times worked out exactly ----

def exact_seconds(midi) -> list:
    """Per track, a function from tick to exact seconds (a Fraction): the
    tempo events of every track (format 0 and 1) or of the track alone
    (format 2), by tick, the last at one tick holding."""
    def tempo_events(tracks):
        events = []
        for t, track in tracks:
            tick = 0
            for order, message in enumerate(track):
                tick += message.time
                if message.type == "set_tempo":
                    events.append((tick, t, order, message.tempo))
        return sorted(events, key=lambda e: (e[0], e[1], e[2]))

    def clock(events):
        points = [(0, 500000, Fraction(0))]
        for tick, _t, _o, micros in events:
            last_tick, last_micros, last_start = points[-1]
            points.append((tick, micros, last_start + (tick - last_tick) * last_micros))
        division = midi.ticks_per_beat

        def seconds(tick):
            point = max((p for p in points if p[0] <= tick), key=lambda p: (p[0], points.index(p)))
            return (point[2] + (tick - point[0]) * point[1]) / (division * 1_000_000)
        return seconds

    tracks = list(enumerate(midi.tracks))
    if midi.type == 2:
        return [clock(tempo_events([pair])) for pair in tracks]
    shared = clock(tempo_events(tracks))
    return [shared] * len(tracks)


def mido_notes(midi) -> list[tuple]:
    """(track, channel, key, velocity, start, end) from 1, paired first on
    first off per channel and key; a note left sounding ends with its track."""
    notes = []
    for t, track in enumerate(midi.tracks, 1):
        tick, open_notes = 0, {}
        for message in track:
            tick += message.time
            if message.type == "note_on" and message.velocity > 0:
                open_notes.setdefault((message.channel, message.note), []).append((tick, message.velocity, len(notes)))
                notes.append(None)  # its place, in start order, filled when it ends
            elif message.type in ("note_on", "note_off"):
                waiting = open_notes.get((message.channel, message.note))
                if waiting:
                    start, velocity, at = waiting.pop(0)
                    notes[at] = (t, message.channel + 1, message.note, velocity, start, tick)
        for (channel, key), waiting in open_notes.items():
            for start, velocity, at in waiting:
                notes[at] = (t, channel + 1, key, velocity, start, tick)
    return notes


def mido_song(path):
    try:
        return mido.MidiFile(path)
    except (OSError, ValueError, EOFError, KeyError, IndexError) as error:  # a file mido cannot read
        pytest.skip(f"mido cannot read {path}: {error}")


def worst_gap(song: zorp.Song, midi) -> float:
    """The largest gap in seconds between zorp's note times and the exact ones."""
    clocks = exact_seconds(midi)
    notes = song.notes("second")
    ticks = song.notes("tick")
    worst = 0.0
    for row, tick_row in zip(notes, ticks):
        seconds = clocks[row["track"] - 1]
        for field in ("start", "end"):
            worst = max(worst, abs(float(seconds(int(tick_row[field])) - Fraction(float(row[field])))))
    return worst


# ---- songs written for the rules mido reads differently from a plain file ----

def written_song(tmp_path, format, tracks, ticks_per_beat=96):
    """A song mido writes: `tracks` is a list of [(tick, message), ...]."""
    midi = mido.MidiFile(type=format, ticks_per_beat=ticks_per_beat)
    for events in tracks:
        track = mido.MidiTrack()
        last = 0
        for tick, message in sorted(events, key=lambda e: e[0]):
            track.append(message.copy(time=tick - last))
            last = tick
        midi.tracks.append(track)
    path = tmp_path / "written.mid"
    midi.save(path)
    return path


def on(tick, key, velocity=100, channel=0):
    return tick, mido.Message("note_on", note=key, velocity=velocity, channel=channel)


def off(tick, key, channel=0):
    return tick, mido.Message("note_off", note=key, velocity=0, channel=channel)


def tempo(tick, micros):
    return tick, mido.MetaMessage("set_tempo", tempo=micros)


WRITTEN = {
    "a tempo in the notes' track times every track": (1, [
        [tempo(0, 600000), tempo(100192, 1000000)],
        [on(0, 60), on(96, 60, 90), off(144, 60), tempo(192, 250000), off(192, 60), on(192, 64), on(200, 67),
         off(100288, 64), (100384, mido.MetaMessage("end_of_track"))]]),
    "format 2: a map per track": (2, [
        [tempo(0, 333333), on(0, 60), off(1000, 60)],
        [tempo(0, 700001), on(7, 61), off(99999, 61)]]),
    "tempos at one tick: the last holds": (0, [
        [tempo(0, 400000), tempo(96, 300000), tempo(96, 900000), on(90, 50), off(500, 50)]]),
}


@pytest.mark.parametrize("name", WRITTEN)
def test_written_songs_agree_with_an_exact_computation(tmp_path, name):
    format, tracks = WRITTEN[name]
    path = written_song(tmp_path, format, tracks)
    song, midi = zorp.Song.open(path), mido.MidiFile(path)
    assert [tuple(n) for n in song.notes()[["track", "channel", "key", "velocity", "start", "end"]].tolist()] == \
        mido_notes(midi)
    assert worst_gap(song, midi) < 1e-6


@pytest.mark.parametrize("path", real_songs(), ids=lambda p: p.name)
def test_real_songs_agree_with_mido_and_an_exact_tempo_map(path):
    song, midi = zorp.Song.open(path), mido_song(path)
    assert song.ticks_per_quarter == midi.ticks_per_beat
    assert len(song.tracks) == len(midi.tracks)
    # Notes in ticks, then in seconds within a microsecond.
    assert [tuple(n) for n in song.notes()[["track", "channel", "key", "velocity", "start", "end"]].tolist()] == \
        mido_notes(midi)
    assert worst_gap(song, midi) < 1e-6
    # Tempo map, programs, meters and track names.
    for t, (track, messages) in enumerate(zip(song.tracks, midi.tracks), 1):
        tick, programs, names, meters, tempos = 0, [], [], [], []
        for message in messages:
            tick += message.time
            if message.type == "program_change":
                programs.append((tick, message.channel + 1, message.program))
            elif message.type == "track_name":
                names.append(message.name)
            elif message.type == "time_signature":
                meters.append((tick, message.numerator, message.denominator, t))
            elif message.type == "set_tempo":
                tempos.append((tick, message.tempo, t))
        assert track.program_changes == tuple(programs)
        assert track.name == (names[0] if names else "")
        assert sorted(m for m in song.meters[["tick", "numerator", "denominator", "track"]].tolist() if m[3] == t) \
            == sorted(meters)
        assert sorted(m for m in song.tempos[["tick", "micros_per_quarter", "track"]].tolist() if m[2] == t) \
            == sorted(tempos)


# ---- from_notes: a model's notes become a file that reads back the same ----

def table(rows, unit="tick"):
    return np.array(rows, dtype=zorp._song.note_dtype(unit))


ROUND_TRIPS = {
    "one track at 480": dict(
        notes=[(1, 1, 60, 100, 0, 480, -1), (1, 1, 64, 90, 480, 960, -1), (1, 1, 60, 80, 960, 960, -1)]),
    "tempo changes and a meter": dict(
        notes=[(2, 1, 60, 100, 0, 700, 0), (2, 10, 36, 127, 350, 351, 0), (3, 2, 72, 1, 1000, 200000, 41)],
        tempos=np.array([(0, 0.0, 500000, 1), (480, 0.0, 123457, 1), (960, 0.0, 16777215, 1)],
                        dtype=zorp._song.TEMPO_DTYPE),
        meters=np.array([(0, 0.0, 7, 8, 24, 8, 1)], dtype=zorp._song.METER_DTYPE)),
    "ends where the next starts, and overlaps paired first on first off": dict(
        notes=[(1, 3, 50, 60, 0, 100, 5), (1, 3, 50, 61, 100, 200, 5), (1, 3, 50, 62, 150, 250, 5)]),
    "a note longer than 65535 ticks at 96": dict(ticks_per_quarter=96,
                                                  notes=[(1, 16, 127, 127, 5, 5 + 70000 * 3, -1)]),
}


@pytest.mark.parametrize("name", ROUND_TRIPS)
def test_from_notes_reads_back_exactly_in_ticks_and_seconds(name):
    case = dict(ROUND_TRIPS[name])
    notes = table(case.pop("notes"))
    song = zorp.Song.from_notes(notes, **case)
    assert song.notes().tolist() == notes.tolist()
    # The same notes given in seconds come back as the same ticks and seconds.
    seconds = song.notes("second")
    again = zorp.Song.from_notes(seconds, **case)
    assert again.notes("second").tolist() == seconds.tolist()
    assert again.notes().tolist() == notes.tolist()
    quarters = zorp.Song.from_notes(song.notes("quarter"), unit="quarter", **case)
    assert quarters.notes().tolist() == notes.tolist()
    if "tempos" in case:
        assert song.tempos[["tick", "micros_per_quarter"]].tolist() == \
            case["tempos"][["tick", "micros_per_quarter"]].tolist()
    if "meters" in case:
        assert song.meters[["numerator", "denominator"]].tolist() == [(7, 8)]


def test_a_real_song_through_from_notes_keeps_its_notes_and_programs():
    song = zorp.Song.open(real_songs()[0])
    built = zorp.Song.from_notes(song.notes(), song.ticks_per_quarter, tempos=song.tempos, meters=song.meters,
                                 names={t.number: t.name for t in song.tracks})
    assert built.notes().tolist() == song.notes().tolist()
    assert built.notes("second").tolist() == song.notes("second").tolist()
    assert [t.name for t in built.tracks] == [t.name for t in song.tracks]


@pytest.mark.parametrize("arguments, words", [
    (dict(notes=table([(1, 1, 60, 0, 0, 10, -1)])), "velocity 0 in row 0"),
    (dict(notes=table([(1, 17, 60, 1, 0, 10, -1)])), "channel 17"),
    (dict(notes=table([(1, 1, 128, 1, 0, 10, -1)])), "key 128"),
    (dict(notes=table([(0, 1, 60, 1, 0, 10, -1)])), "track 0"),
    (dict(notes=table([(1, 1, 60, 1, 0, 10, -1), (1, 1, 60, 1, 20, 10, -1)])), "row 1 ends before it starts"),
    (dict(notes={"track": [1], "channel": [1], "key": [60], "velocity": [1], "start": [0]}), "field 'end'"),
    (dict(notes=table([(1, 1, 60, 1, 0, 10, -1)]), ticks_per_quarter=0), "ticks_per_quarter"),
    (dict(notes=table([(1, 1, 60, 1, 0, 10, -1)]), meters={"tick": [0], "numerator": [3], "denominator": [3]}),
     "powers of two"),
    (dict(notes=table([(1, 1, 60, 1, 0, 10, -1)]), tempos={"tick": [0], "micros_per_quarter": [0]}),
     "micros_per_quarter"),
    (dict(notes=table([(1, 1, 60, 1, 0, 10, -1)]), programs={1: 128}), "programs: program"),
    (dict(notes=table([(1, 1, 60, 1, 0.0, -1.0, -1)], "second")), "finite and not below 0"),
    (dict(notes=table([(1, 1, 60, 1, 0, 10, -1), (1, 1, 62, 1, 10 + 2**28, 20 + 2**28, -1)])),
     "a silence of 268435456 ticks"),
])
def test_from_notes_refuses_what_a_file_cannot_hold(arguments, words):
    with pytest.raises(zorp.UsageError, match=words.replace("(", r"\(")):
        zorp.Song.from_notes(**arguments)


def test_programs_given_are_written_at_the_start():
    notes = table([(1, 1, 60, 100, 0, 10, -1), (2, 3, 60, 100, 0, 10, -1)])
    song = zorp.Song.from_notes(notes, programs={1: 40, (2, 3): 73})
    assert [t.programs for t in song.tracks] == [{1: 40}, {3: 73}]
    assert song.tracks[1].instruments == {3: "Flute"}
    assert song.notes()["program"].tolist() == [40, 73]


# ---- the rest of the surface ----

def test_piano_roll_is_the_sum_of_the_notes():
    song = zorp.Song.open(EXAMPLE)
    fs = 50
    roll = song.piano_roll(fs=fs)
    notes = song.notes("second")
    notes = notes[notes["channel"] != 10]
    expected = np.zeros((128, int(fs * notes["end"].max())))
    for n in notes:
        expected[n["key"], int(n["start"] * fs):int(n["end"] * fs)] += n["velocity"]
    assert roll.shape == expected.shape and np.array_equal(roll, expected)
    flute = song.piano_roll(fs=fs, tracks=2)
    assert flute.sum() == sum(n["velocity"] * (int(n["end"] * fs) - int(n["start"] * fs)) for n in notes
                              if n["track"] == 2)


def test_song_attributes_convert_and_save(tmp_path):
    song = zorp.Song.open(EXAMPLE)
    assert song.to_bytes() == EXAMPLE.read_bytes()
    assert repr(song) == "<zorp.Song format 1, 4 tracks, 146 notes, 19.200 s, 96 ticks per quarter>"
    assert [t.name for t in song.tracks][:2] == ["zorp example", "Flute"]
    assert song.tempos.tolist() == [(0, 0.0, 600000, 1)]
    bars = song.bars()
    assert bars["tick"].tolist() == list(range(0, song.length_ticks + 1, 384))
    converted = song.convert("quantizer", seed=3)
    assert converted.to_bytes() == zorp.convert(EXAMPLE.read_bytes(), "quantizer", seed=3).data
    converted.save(tmp_path / "out.mid")
    assert (tmp_path / "out.mid").read_bytes() == converted.to_bytes()
    assert zorp.Song.from_bytes(bytearray(song.to_bytes())).notes().tolist() == song.notes().tolist()
    controls = song.controls(kind="controller", unit="second")
    assert set(controls["kind"]) == {"controller"} and controls["time"].dtype == np.float64


@pytest.mark.parametrize("call, error, words", [
    (lambda: zorp.Song.open("/nonexistent/song.mid"), zorp.DataError, "/nonexistent/song.mid"),
    (lambda: zorp.Song.from_bytes(b"MThd\0\0\0\6\0\1"), zorp.DataError, ""),
    (lambda: zorp.Song.from_bytes(EXAMPLE.read_bytes()[:-3], strict=True), zorp.DataError, ""),
    (lambda: zorp.Song.open(EXAMPLE).notes(unit="beat"), zorp.UsageError, "unit"),
    (lambda: zorp.Song.open(EXAMPLE).notes(tracks="2"), zorp.UsageError, "tracks"),
    (lambda: zorp.Song.open(EXAMPLE).piano_roll(fs=0), zorp.UsageError, "fs"),
    (lambda: zorp.Song.open(EXAMPLE).controls(kind="cc"), zorp.UsageError, "kind"),
])
def test_song_errors_name_what_is_wrong(call, error, words):
    with pytest.raises(error, match=words):
        call()


def test_events_are_exact():
    notes = table([(1, 1, 60, 100, 0, 100000, -1)])
    song = zorp.Song.from_notes(notes, 96, tempos={"tick": [0], "micros_per_quarter": [123457]},
                                meters={"tick": [0], "numerator": [6], "denominator": [8]}, programs={1: 5})
    rows = [tuple(r) for r in zorp.events(song.to_bytes())[0].tolist()]
    assert rows == [(0, "tempo", 0, 0, 123457, 0, 0), (0, "meter", 0, 6, 8, 0, 0), (0, "program", 1, 0, 5, 0, 0),
                    (0, "note", 1, 60, 100, 100000, 0), (100000, "end", 0, 0, 0, 0, 0)]

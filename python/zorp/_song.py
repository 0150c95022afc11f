"""zorp.Song: what a MIDI file holds, as NumPy arrays, and a MIDI file
from notes. Tracks and channels count from 1, as the rest of the package
counts them. Seconds come through the song's exact tempo map: a note's time
is off from the true one by less than a microsecond."""

from __future__ import annotations

import dataclasses
import numbers
import os
from collections.abc import Iterable, Mapping
from typing import Any

import numpy as np

from . import _errors, _request, _zorp
from ._errors import DataError, UsageError

UNITS = ("tick", "quarter", "second")
# The control kinds, in the engine's order (SongControl::kind).
CONTROL_KINDS = ("controller", "pitchbend", "program", "aftertouch", "polytouch")

TEMPO_DTYPE = np.dtype([("tick", "i8"), ("seconds", "f8"), ("micros_per_quarter", "i8"), ("track", "i4")])
METER_DTYPE = np.dtype([("tick", "i8"), ("seconds", "f8"), ("numerator", "i4"), ("denominator", "i4"),
                        ("clocks_per_click", "i4"), ("thirty_seconds_per_quarter", "i4"), ("track", "i4")])
KEY_DTYPE = np.dtype([("tick", "i8"), ("seconds", "f8"), ("sharps", "i4"), ("minor", "?"), ("track", "i4")])
BAR_DTYPE = np.dtype([("tick", "i8"), ("seconds", "f8"), ("numerator", "i4"), ("denominator", "i4"),
                      ("ticks", "i4")])


def note_dtype(unit: str) -> np.dtype:
    """The fields notes() gives: start and end are whole ticks, or float quarter notes or seconds."""
    time = "i8" if unit == "tick" else "f8"
    return np.dtype([("track", "i4"), ("channel", "i4"), ("key", "i4"), ("velocity", "i4"), ("start", time),
                     ("end", time), ("program", "i4")])


def control_dtype(unit: str) -> np.dtype:
    time = "i8" if unit == "tick" else "f8"
    return np.dtype([("track", "i4"), ("channel", "i4"), ("kind", "U10"), ("number", "i4"), ("value", "i4"),
                     ("time", time)])


@dataclasses.dataclass(frozen=True)
class Track:
    """One track of a song."""
    number: int                       # counted from 1
    name: str                         # its first track name event, read as Latin-1 ("" without one)
    channels: tuple[int, ...]         # the channels its events use, from 1
    programs: dict[int, int]          # each channel's program at its start (-1: none given; players take 0)
    instruments: dict[int, str]       # the General MIDI names of those ("Drums" on channel 10)
    program_changes: tuple[tuple[int, int, int], ...]  # (tick, channel, program) in the order read
    notes: int
    first_tick: int                   # the first note's start (0 without notes)
    last_tick: int                    # the latest note end
    end_tick: int                     # the end of the track
    end_seconds: float


def _unit(unit: Any) -> str:
    if unit not in UNITS:
        raise UsageError(f"unit: expected 'tick', 'quarter' or 'second', not {unit!r}")
    return unit


def _whole(value: Any, name: str, low: int, high: int) -> int:
    if isinstance(value, bool) or not isinstance(value, numbers.Integral) or not low <= value <= high:
        raise UsageError(f"{name}: expected a whole number from {low} to {high}, not {value!r}")
    return int(value)


class Song:
    """A MIDI file and what it holds, read once when opened.

        song = zorp.Song.open("song.mid")
        notes = song.notes(unit="second")        # NumPy: track, channel, key, velocity, start, end, program
        roll = song.piano_roll(fs=100)          # 128 keys by song.length_seconds * 100 columns
        song.convert("quantizer").save("tight.mid")

    Attributes: format, ticks_per_quarter (0 for SMPTE time, then
    frames_per_second and ticks_per_frame), length_ticks, length_seconds,
    tracks (Track records), tempos, meters, keys (NumPy arrays), repairs
    (what was mended while reading). Methods: notes(), controls(), bars(),
    piano_roll(), convert(), to_bytes(), save(); Song.from_notes() builds one.
    """

    __slots__ = ("_data", "_model", "_tracks")

    def __init__(self, data: bytes, *, strict: bool = False, _about: str | None = None) -> None:
        """The song in `data`, the bytes of a MIDI file; see also open() and from_bytes()."""
        from . import _song_bytes
        data = _song_bytes(data)
        error, model = _zorp.song_model(data, _request.flag("strict", strict))
        _errors.raise_for(error, _about)
        self._data = data
        self._model = model
        self._tracks = tuple(self._track(t) for t in model["tracks"])

    @classmethod
    def open(cls, path: str | os.PathLike, *, strict: bool = False) -> Song:
        """Reads the MIDI file at `path` (at most 1 GiB); messages name it.
        strict: refuse a damaged file instead of repairing it."""
        shown = _request.path_bytes(path, "path").decode(errors="replace")
        error, data = _zorp.read_song(_request.path_bytes(path, "path"))
        if error is not None:
            raise DataError(error)
        return cls(data, strict=strict, _about=shown)

    @classmethod
    def from_bytes(cls, data: bytes, *, strict: bool = False) -> Song:
        """The song in `data` (bytes, or any buffer of single bytes)."""
        return cls(data, strict=strict)

    def _track(self, t: dict) -> Track:
        controls = self._model["controls"]
        mine = controls[(controls["track"] == t["number"]) & (controls["kind"] == CONTROL_KINDS.index("program"))]
        changes = tuple((int(c["tick"]), int(c["channel"]), int(c["value"])) for c in mine)
        return Track(t["number"], t["name"].decode("latin-1"), tuple(t["channels"]), dict(t["programs"]),
                     dict(t["instruments"]), changes, t["notes"], t["first_tick"], t["last_tick"], t["end_tick"],
                     t["end_seconds"])

    # The song's header and length.
    format = property(lambda self: self._model["format"], doc="0, 1 or 2")
    smpte = property(lambda self: self._model["smpte"], doc="time counted in SMPTE frames, not quarter notes")
    ticks_per_quarter = property(lambda self: self._model["ticks_per_quarter"], doc="0 for SMPTE time")
    frames_per_second = property(lambda self: self._model["frames_per_second"], doc="SMPTE time only (29: 29.97)")
    ticks_per_frame = property(lambda self: self._model["ticks_per_frame"], doc="SMPTE time only")
    length_ticks = property(lambda self: self._model["length_ticks"], doc="the latest end of a track")
    length_seconds = property(lambda self: self._model["length_seconds"], doc="the latest end of a track")

    @property
    def tracks(self) -> tuple[Track, ...]:
        return self._tracks

    @property
    def tempos(self) -> np.ndarray:
        """The tempo events by tick: tick, seconds (when it takes effect),
        micros_per_quarter, track. 500000 (120 beats per minute) holds
        before the first; at one tick the last holds. In format 2 each
        track is timed by its own."""
        return self._model["tempos"].astype(TEMPO_DTYPE)

    @property
    def meters(self) -> np.ndarray:
        """The time signatures by tick: tick, seconds, numerator,
        denominator (6/8: 6 and 8), clocks_per_click, thirty_seconds_per_quarter, track."""
        return self._model["meters"].astype(METER_DTYPE)

    @property
    def keys(self) -> np.ndarray:
        """The key signatures by tick: tick, seconds, sharps (-7 to 7, flats below 0), minor, track."""
        return self._model["keys"].astype(KEY_DTYPE)

    @property
    def repairs(self) -> tuple[str, ...]:
        return tuple(self._model["repairs"])

    def bars(self) -> np.ndarray:
        """The bar lines as the converters bar the song, from tick 0 to the
        end: tick, seconds, numerator, denominator (the meter barred), ticks
        (to the next bar line). The first meter holds from tick 0 (4/4
        without one); a change of meter starts a bar where it stands. None
        in SMPTE time."""
        return self._model["bars"].astype(BAR_DTYPE)

    def _chosen(self, rows: np.ndarray, tracks: _request.Tracks) -> np.ndarray:
        if tracks is None:
            return rows
        numbers_ = [i + 1 for i in _request.track_indexes(tracks)]
        return rows[np.isin(rows["track"], numbers_)]

    def notes(self, unit: str = "tick", tracks: _request.Tracks = None) -> np.ndarray:
        """The notes as a structured array: track and channel (from 1), key,
        velocity, start, end and program (in force on its channel at its
        start, from any track; -1: none given).

        unit:   "tick" (whole numbers), "quarter" or "second" (floats,
                seconds through the exact tempo map).
        tracks: a track number or a list of them (None: all).

        Ordered by track, then start. A note-on pairs with the first
        note-off left open on its channel and key; a note no note-off ends
        lasts to the end of its track. Lengths are as read, never shortened.
        """
        unit = _unit(unit)
        rows = self._chosen(self._model["notes"], tracks)
        out = np.empty(len(rows), dtype=note_dtype(unit))
        for name in ("track", "channel", "key", "velocity", "program"):
            out[name] = rows[name]
        suffix = {"tick": "", "quarter": "_quarter", "second": "_second"}[unit]
        out["start"] = rows["start" + suffix]
        out["end"] = rows["end" + suffix]
        return out

    def controls(self, unit: str = "tick", tracks: _request.Tracks = None, kind: str | None = None) -> np.ndarray:
        """The channel events other than notes: track and channel (from 1),
        kind ("controller", "pitchbend", "program", "aftertouch": channel
        pressure, "polytouch": key pressure), number (a controller's number,
        the key of polytouch; else 0), value (pitch bends -8192 to 8191, 0
        the centre) and time in `unit`. Ordered by track, then time."""
        unit = _unit(unit)
        if kind is not None and kind not in CONTROL_KINDS:
            raise UsageError(f"kind: expected one of {', '.join(CONTROL_KINDS)} or None, not {kind!r}")
        rows = self._chosen(self._model["controls"], tracks)
        if kind is not None:
            rows = rows[rows["kind"] == CONTROL_KINDS.index(kind)]
        out = np.empty(len(rows), dtype=control_dtype(unit))
        for name in ("track", "channel", "number", "value"):
            out[name] = rows[name]
        out["kind"] = np.array(CONTROL_KINDS, dtype="U10")[rows["kind"]]
        if unit == "tick":
            out["time"] = rows["tick"]
        elif unit == "second":
            out["time"] = rows["seconds"]
        else:
            out["time"] = rows["tick"] / self.ticks_per_quarter if self.ticks_per_quarter else np.nan
        return out

    def piano_roll(self, fs: float = 100, tracks: _request.Tracks = None, *, drums: bool = False) -> np.ndarray:
        """The notes as a 128 by int(fs * end) array (end: the latest note
        end, in seconds), each key's row holding the summed velocities of
        the notes sounding in each 1/fs-second column: column c holds a note
        when int(start * fs) <= c < int(end * fs). Like pretty_midi's
        get_piano_roll, channel 10 (drums) is left out unless `drums`."""
        if isinstance(fs, bool) or not isinstance(fs, numbers.Real) or not 0 < fs <= 1e6:
            raise UsageError(f"fs: expected columns per second above 0, not {fs!r}")
        notes = self.notes("second", tracks)
        if not _request.flag("drums", drums):
            notes = notes[notes["channel"] != 10]
        columns = int(fs * notes["end"].max()) if len(notes) else 0
        first = (notes["start"] * fs).astype(np.int64)
        last = (notes["end"] * fs).astype(np.int64)
        sounding = first < last
        # Each note adds its velocity from its first column and takes it off after its last.
        steps = np.zeros((128, columns + 1))
        np.add.at(steps, (notes["key"][sounding], first[sounding]), notes["velocity"][sounding])
        np.add.at(steps, (notes["key"][sounding], last[sounding]), -notes["velocity"][sounding])
        return np.cumsum(steps, axis=1)[:, :columns]

    def convert(self, chain: Any, **options: Any) -> Song:
        """The song converted through `chain`, with the options of
        zorp.convert() (settings, presets, seed, tracks, channels, ...): a new
        Song. For the conversion's report, call zorp.convert(song.to_bytes(), ...)."""
        from . import convert
        return Song(convert(self._data, chain, **options).data)

    def to_bytes(self) -> bytes:
        """The MIDI file's bytes, as read or written."""
        return self._data

    def save(self, path: str | os.PathLike) -> None:
        """Writes the file to `path` as convert_file writes its output:
        through a temporary file renamed over it, so that an error leaves
        nothing half-written."""
        error = _zorp.write_song(_request.path_bytes(path, "path"), self._data)
        if error is not None:
            raise DataError(error)

    def __repr__(self) -> str:
        time = (f"{self.ticks_per_quarter} ticks per quarter" if not self.smpte
                else f"SMPTE {self.frames_per_second} fps")
        return (f"<zorp.Song format {self.format}, {len(self._tracks)} tracks, {len(self._model['notes'])} notes, "
                f"{self.length_seconds:.3f} s, {time}>")

    @classmethod
    def from_notes(cls, notes: Any, ticks_per_quarter: int = 480, tempos: Any = None, meters: Any = None,
                   programs: Mapping[Any, int] | None = None, *, unit: str | None = None,
                   names: Mapping[int, str] | None = None) -> Song:
        """A format 1 song with these notes: what a model's output becomes
        to be saved as a MIDI file.

        notes:    a structured array (or anything with the fields, such as a
                  dict of columns) with track and channel (from 1), key,
                  velocity (1-127), start and end; as notes() gives them.
        unit:     the unit of start and end: "tick", "quarter" or "second";
                  None: whole numbers are ticks, floats seconds. Seconds go
                  through the tempo map to the nearest tick.
        tempos:   as .tempos gives them (tick and micros_per_quarter; track
                  1 unless given); None: 120 beats per minute throughout.
        meters:   as .meters gives them (tick, numerator, denominator); None: none.
        programs: {track: program} or {(track, channel): program}, written
                  at tick 0; None: each channel's first note's "program"
                  field where notes have one (-1: none).
        names:    {track: name}, written as Latin-1.

        Notes overlapping on one channel and key read back paired first on,
        first off. Raises UsageError naming the argument and row at fault.
        """
        tpq = _whole(ticks_per_quarter, "ticks_per_quarter", 1, 32767)
        columns = {name: _column(notes, "notes", name) for name in ("track", "channel", "key", "velocity")}
        start, end = _column(notes, "notes", "start", False), _column(notes, "notes", "end", False)
        for name, low, high in (("track", 1, 65535), ("channel", 1, 16), ("key", 0, 127), ("velocity", 1, 127)):
            _check_range(columns[name], f"notes: {name}", low, high)
        tempo_rows = _tempo_rows(tempos)
        if unit is None:
            unit = "tick" if start.dtype.kind in "iu" and end.dtype.kind in "iu" else "second"
        unit = _unit(unit)
        if unit == "tick":
            start_ticks, end_ticks = _ticks_exactly(start, "start"), _ticks_exactly(end, "end")
        elif unit == "quarter":
            start_ticks, end_ticks = (_rounded(np.asarray(v, dtype=float) * tpq, f"notes: {n}")
                                      for v, n in ((start, "start"), (end, "end")))
        else:
            start_ticks = _ticks_of_seconds(np.asarray(start, dtype=float), tempo_rows, tpq, "start")
            end_ticks = _ticks_of_seconds(np.asarray(end, dtype=float), tempo_rows, tpq, "end")
        bad = np.flatnonzero(end_ticks < start_ticks)
        if len(bad):
            raise UsageError(f"notes: row {bad[0]} ends before it starts")
        note_table = np.column_stack([columns["track"], columns["channel"], columns["key"], columns["velocity"],
                                      start_ticks, end_ticks]).astype(np.int64).reshape(-1, 6)
        tempo_table = np.array([[t, m, k] for t, m, k in tempo_rows], dtype=np.int64).reshape(-1, 3)
        meter_table = _meter_table(meters)
        control_table = _program_table(programs, notes, columns)
        count = int(max(note_table[:, 0].max(initial=0), tempo_table[:, 2].max(initial=0),
                        meter_table[:, 5].max(initial=0), control_table[:, 1].max(initial=0),
                        max((names or {}).keys(), default=0)))
        track_names = [b""] * count
        for track, name in (names or {}).items():
            _whole(track, "names: track", 1, 65535)
            if not isinstance(name, str):
                raise UsageError(f"names: expected text for track {track}, not {name!r}")
            try:
                track_names[track - 1] = name.encode("latin-1")
            except UnicodeEncodeError:
                raise UsageError(f"names: track {track}'s name {name!r} is not Latin-1 text") from None
        error, data = _zorp.song_bytes(tpq, 1, track_names, note_table, tempo_table, meter_table, control_table)
        _errors.raise_for(error)
        return cls(data)


def _column(table: Any, what: str, name: str, whole: bool = True) -> np.ndarray:
    try:
        values = np.asarray(table[name])
    except (KeyError, ValueError, IndexError, TypeError):
        raise UsageError(f"{what}: expected a field {name!r} (a structured array or a dict of columns)") from None
    if values.ndim != 1 or values.dtype.kind not in ("iu" if whole else "iuf"):
        raise UsageError(f"{what}: {name} should be a column of {'whole ' if whole else ''}numbers")
    return values


def _check_range(values: np.ndarray, what: str, low: int, high: int) -> None:
    bad = np.flatnonzero((values < low) | (values > high))
    if len(bad):
        raise UsageError(f"{what} {values[bad[0]]} in row {bad[0]}: give {low} to {high}")


def _ticks_exactly(values: np.ndarray, name: str) -> np.ndarray:
    if values.dtype.kind not in "iu":
        raise UsageError(f"notes: {name} in ticks should be whole numbers")
    _check_range(values, f"notes: {name}", 0, (1 << 62))
    return values.astype(np.int64)


def _rounded(ticks: np.ndarray, what: str) -> np.ndarray:
    if not np.all(np.isfinite(ticks)) or np.any(ticks < -0.5) or np.any(ticks > 2.0 ** 62):
        raise UsageError(f"{what}: times should be finite and not below 0")
    return np.floor(ticks + 0.5).astype(np.int64)


def _tempo_rows(tempos: Any) -> list[tuple[int, int, int]]:
    """(tick, micros, track) by tick, in the order given at one tick."""
    if tempos is None:
        return []
    ticks = _column(tempos, "tempos", "tick")
    micros = _column(tempos, "tempos", "micros_per_quarter")
    try:
        tracks = np.asarray(tempos["track"])
    except (KeyError, ValueError, IndexError, TypeError):
        tracks = np.ones(len(ticks), dtype=np.int64)
    _check_range(ticks, "tempos: tick", 0, 1 << 62)
    _check_range(micros, "tempos: micros_per_quarter", 1, 0xFFFFFF)
    _check_range(tracks, "tempos: track", 1, 65535)
    rows = [(int(t), int(m), int(k)) for t, m, k in zip(ticks, micros, tracks)]
    return sorted(rows, key=lambda row: row[0])


def _ticks_of_seconds(seconds: np.ndarray, tempos: list[tuple[int, int, int]], tpq: int, name: str) -> np.ndarray:
    """The nearest ticks to `seconds` through the tempo map."""
    if not np.all(np.isfinite(seconds)) or np.any(seconds < 0):
        raise UsageError(f"notes: {name} in seconds should be finite and not below 0")
    ticks, micros, starts = [0], [500000], [0]  # starts: microseconds times tpq, exact
    for tick, m, _track in tempos:
        starts.append(starts[-1] + (tick - ticks[-1]) * micros[-1])
        ticks.append(tick)
        micros.append(m)
    start_seconds = np.array([s / tpq / 1e6 for s in starts])
    segment = np.searchsorted(start_seconds, seconds, side="right") - 1
    offset = (seconds - start_seconds[segment]) * tpq * 1e6 / np.array(micros, dtype=float)[segment]
    return _rounded(np.array(ticks, dtype=float)[segment] + offset, f"notes: {name}")


def _meter_table(meters: Any) -> np.ndarray:
    if meters is None:
        return np.zeros((0, 6), dtype=np.int64)
    ticks = _column(meters, "meters", "tick")
    numerators = _column(meters, "meters", "numerator")
    denominators = _column(meters, "meters", "denominator")
    _check_range(numerators, "meters: numerator", 1, 255)
    if np.any((denominators < 1) | (denominators & (denominators - 1) != 0)):
        raise UsageError("meters: denominators should be powers of two (2, 4, 8, ...)")

    def optional(name: str, default: int) -> np.ndarray:
        try:
            return np.asarray(meters[name], dtype=np.int64)
        except (KeyError, ValueError, IndexError, TypeError):
            return np.full(len(ticks), default, dtype=np.int64)
    return np.column_stack([ticks, numerators, denominators, optional("clocks_per_click", 24),
                            optional("thirty_seconds_per_quarter", 8), optional("track", 1)]).astype(np.int64)


def _program_table(programs: Mapping[Any, int] | None, notes: Any, columns: dict) -> np.ndarray:
    """Program changes at tick 0 as (kind, track, channel, number, value, tick) rows."""
    chosen: dict[tuple[int, int], int] = {}
    if programs is None:
        try:
            given = np.asarray(notes["program"])
        except (KeyError, ValueError, IndexError, TypeError):
            given = None
        if given is not None:
            for track, channel, program in zip(columns["track"], columns["channel"], given):
                chosen.setdefault((int(track), int(channel)), int(program))
        chosen = {place: program for place, program in chosen.items() if program >= 0}
    else:
        if not isinstance(programs, Mapping):
            raise UsageError("programs: expected {track: program} or {(track, channel): program}, "
                             f"not {programs!r}")
        for place, program in programs.items():
            _whole(program, "programs: program", 0, 127)
            if isinstance(place, tuple) and len(place) == 2:
                track, channel = (_whole(place[0], "programs: track", 1, 65535),
                                  _whole(place[1], "programs: channel", 1, 16))
                chosen[(track, channel)] = program
            else:
                track = _whole(place, "programs: track", 1, 65535)
                used = set(int(c) for t, c in zip(columns["track"], columns["channel"]) if t == track) or {1}
                for channel in used:
                    chosen[(track, channel)] = program
    kind = CONTROL_KINDS.index("program")
    rows = [[kind, track, channel, 0, program, 0] for (track, channel), program in sorted(chosen.items())]
    return np.array(rows, dtype=np.int64).reshape(-1, 6)


# events(): the rows of every track, kinds in this order at one time (the end last).
EVENT_DTYPE = np.dtype([("time", "i8"), ("kind", "U10"), ("channel", "i4"), ("number", "i4"),
                        ("value", "i4"), ("length", "i8"), ("stage", "i4")])
_EVENT_RANKS = {"tempo": 0, "meter": 1, "key": 2, "program": 3, "controller": 4, "pitchbend": 4,
                "aftertouch": 4, "polytouch": 4, "note": 5, "phrase": 6, "other": 6, "end": 7}


def events_of(model: dict) -> list[np.ndarray]:
    """Every track's rows (EVENT_DTYPE) from a song's model."""
    columns: dict[str, list[np.ndarray]] = {name: [] for name in
                                             ("track", "time", "kind", "channel", "number", "value", "length")}

    def add(rows: np.ndarray, time: np.ndarray, kind: Any, channel: Any = 0, number: Any = 0, value: Any = 0,
            length: Any = 0) -> None:
        count = len(rows)
        for name, values in (("track", rows["track"]), ("time", time), ("kind", kind), ("channel", channel),
                             ("number", number), ("value", value), ("length", length)):
            columns[name].append(np.broadcast_to(np.asarray(values), (count,)))

    notes = model["notes"]
    add(notes, notes["start"], "note", notes["channel"], notes["key"], notes["velocity"],
        notes["end"] - notes["start"])
    controls = model["controls"]
    kinds = np.array(CONTROL_KINDS, dtype="U10")[controls["kind"]]
    bends = kinds == "pitchbend"
    add(controls, controls["tick"], kinds, controls["channel"], controls["number"],
        np.where(bends, controls["value"] + 8192, controls["value"]))
    tempos = model["tempos"]
    add(tempos, tempos["tick"], "tempo", value=tempos["micros_per_quarter"])
    meters = model["meters"]
    add(meters, meters["tick"], "meter", number=meters["numerator"], value=meters["denominator"])
    keys = model["keys"]
    add(keys, keys["tick"], "key", number=keys["sharps"], value=keys["minor"])
    others = model["others"]
    add(others, others["tick"], np.where(others["phrase_marker"], "phrase", "other"))
    ends = np.array([(t["number"], t["end_tick"]) for t in model["tracks"]],
                    dtype=[("track", "i4"), ("tick", "i8")])
    add(ends, ends["tick"], "end")

    rows = {name: np.concatenate(parts) if parts else np.zeros(0) for name, parts in columns.items()}
    rank = np.vectorize(_EVENT_RANKS.__getitem__, otypes=[np.int64])(rows["kind"]) if len(rows["kind"]) else \
        np.zeros(0, dtype=np.int64)
    order = np.lexsort((np.arange(len(rank)), rank, rows["time"], rows["track"]))
    tracks = []
    for number in range(1, len(model["tracks"]) + 1):
        mine = order[rows["track"][order] == number]
        table = np.zeros(len(mine), dtype=EVENT_DTYPE)
        for name in ("time", "kind", "channel", "number", "value", "length"):
            table[name] = rows[name][mine]
        tracks.append(table)
    return tracks

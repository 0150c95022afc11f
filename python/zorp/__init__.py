"""Convert Standard MIDI Files through zorp's converters.

    import zorp
    result = zorp.convert(song_bytes, "quantizer,articulator",
                          settings={"quantizer": {"startGrid": 7}}, seed=7)
    result.data                       # the converted file's bytes
    sum(t.moved for t in result.tracks)

Tracks and channels count from 1, as the zorp tool counts them. Errors raise
DataError (a song that cannot be read, a value a record cannot hold, a
converter that failed) or UsageError (an unknown converter or field, a value
out of range, an argument of the wrong type), both ValueErrors carrying the
engine's message. Conversions release the GIL: threads convert in parallel.
For corpora on a Dask cluster see zorp.dask.
"""

from __future__ import annotations

# What the package's users see is __all__ (and the module zorp.dask): the
# modules and helpers the code uses go by private names.
import collections.abc as _abc
import dataclasses as _dataclasses
import inspect as _inspect
import json as _json
import os as _os
import typing as _typing

import numpy as _np

from . import _errors, _request, _song, _zorp
from ._errors import DataError, Error, UsageError
from ._song import Song, Track

if _typing.TYPE_CHECKING:
    from collections.abc import Iterable, Mapping
    from typing import Any

    from ._request import Channels, Chain, Tracks

__all__ = [
    "convert", "convert_file", "convert_files", "events", "converters", "converter_help", "load_preset", "file_seed",
    "Result", "TrackReport", "Converter", "Field", "Error", "DataError", "UsageError", "EVENT_DTYPE",
    "Song", "Track",
]
__version__: str = _zorp.__version__  # the project's version, which the wheel's metadata gives too


@_dataclasses.dataclass(frozen=True)
class TrackReport:
    """What a conversion did to one track, counted as the tool's summary counts."""
    track: int               # counted from 1
    converted: bool          # chosen by the request
    rewritten: bool          # written from its converted lists (else copied byte for byte)
    channels: tuple[int, ...]  # the channels converted, from 1
    notes: int               # notes after the conversion
    moved: int               # notes whose start changed
    changed: int             # notes changed in length or velocity
    added: int
    removed: int
    events_added: int        # other records, after minus before
    silent_notes: int        # notes a converter left at velocity 0, left out
    clamped_lengths: int     # notes shortened to 65535 ticks (clamp_lengths)
    kept_aside: int          # notes and tempos a record cannot hold, written back as read
    repeats_removed: int     # notes the quantizer removed as repeats
    retries: int             # how often a converter's block had to grow


@_dataclasses.dataclass(frozen=True)
class Result:
    """A conversion: the converted file, a report per track, what was
    repaired while reading the song, and the seed the random converters read."""
    data: bytes
    tracks: tuple[TrackReport, ...]
    repairs: tuple[str, ...]
    seed: int                # the one given, or the fresh one drawn for this call
    seed_used: bool          # a converter of the chain draws from the seed
    log: tuple[str, ...]     # detail, as the tool's -v shows it

    def __repr__(self) -> str:
        # The bytes and the lists by their sizes: a song's worth of bytes helps no one in a repr.
        def shown(value: Any) -> str:
            if isinstance(value, bytes):
                return f"<{len(value)} bytes>"
            return f"<{len(value)} items>" if isinstance(value, tuple) else repr(value)
        fields = ", ".join(f"{f.name}={shown(getattr(self, f.name))}" for f in _dataclasses.fields(self))
        return f"{type(self).__name__}({fields})"


@_dataclasses.dataclass(frozen=True)
class Field:
    """A field of a converter's settings."""
    name: str
    type: str                # "int16" or "float64"
    count: int               # 1, or the elements of an array
    low: float               # accepted values, both included
    high: float
    defaults: tuple[float, ...]  # one per element
    unit: str
    help: str


@_dataclasses.dataclass(frozen=True)
class Converter:
    """A converter: what it does, the channels it converts unless told, its fields."""
    name: str
    summary: str
    notes: str
    default_channels: tuple[int, ...]
    reads_clock: bool        # its result depends on the seed
    fields: tuple[Field, ...]


# events(): one row per event of a track (see events()).
EVENT_DTYPE = _song.EVENT_DTYPE


def _song_bytes(data: Any) -> bytes:
    """`data` as bytes: bytes as they are; any other buffer of single bytes
    (bytearray, memoryview, mmap, a NumPy uint8 array) copied, so that no
    one changes it while the engine reads it without the GIL."""
    if isinstance(data, bytes):
        return data
    expected = f"data: expected the bytes of a MIDI file, not {type(data).__name__}"
    if isinstance(data, (str, _os.PathLike)):
        raise UsageError(f"{expected} (convert_file takes paths)")
    try:
        view = memoryview(data)
    except TypeError:
        raise UsageError(expected) from None
    with view:
        # Items of one byte only: an array of wider numbers is not a file's bytes.
        if view.itemsize != 1:
            raise UsageError(f"{expected} of {view.itemsize}-byte items")
        return view.tobytes()


def _track_report(fields: dict) -> TrackReport:
    """The engine's dict of a track as a TrackReport. A frozen dataclass's
    __init__ sets field by field through object.__setattr__, twenty times
    slower than filling the instance's __dict__ at once, and on threads
    converting small songs that time held the GIL. The engine's keys are
    the fields (a test holds them to it)."""
    report = object.__new__(TrackReport)
    vars(report).update(fields, channels=tuple(fields["channels"]))
    return report


def _result(outcome: dict, about: str | None) -> Result:
    _errors.raise_for(outcome["error"], about)
    tracks = tuple(_track_report(t) for t in outcome["tracks"])
    return Result(outcome["data"], tracks, tuple(outcome["repairs"]), outcome["seed"], outcome["seed_used"],
                  tuple(outcome["log"]))


def _convert(data: bytes, request: Any, strict: Any, about: str | None = None) -> Result:
    return _result(_zorp.convert(data, request, _request.flag("strict", strict)), about)


def convert(data: bytes, chain: Chain, *, settings: Mapping[str, Any] | None = None,
            presets: Iterable[str | _os.PathLike] | None = None, seed: int | None = None,
            tracks: Tracks = None, channels: Channels = None, strict: bool = False,
            whole_tracks: bool = False, single_meter: bool = False, clamp_lengths: bool = False,
            clamp_tempo: bool = False) -> Result:
    """Converts the MIDI file `data` (bytes) through `chain`; returns a Result.

    chain:    converters in order, "quantizer,roller" or ["quantizer", "roller"]
              (None: the "convert" list of a preset or of settings).
    settings: {"quantizer": {"startGrid": 8}} or {"quantizer.startGrid": 8};
              also "CONV.channels" ("10", "1-9,11-16"), "CONV.timeSig" ("3/4"),
              "CONV.scale.velocity.amount", arrays as lists. A dict from
              load_preset works too. See converters() and converter_help().
    presets:  JSON preset files, applied before `settings`.
    seed:     0 to 4294967295, the clock the random converters read (None:
              a fresh seed for each call; Result.seed says which, and
              passing it back converts the same again).
    tracks:   the tracks to convert, counted from 1 (None: all).
    channels: every converter's channels, counted from 1: 10, "1-9,11-16", [1, 2].
    strict:   refuse a damaged file instead of repairing it.
    whole_tracks, single_meter, clamp_lengths, clamp_tempo: as the tool's
              --whole-tracks, --single-meter, --clamp-lengths, --clamp-tempo.

    Raises UsageError for a bad argument (before reading the song), DataError
    for a song that cannot be read or converted. Releases the GIL while it
    converts. The same seed gives the bytes `zorp convert --seed` writes.
    """
    request = _request.build(chain, settings=settings, presets=presets, seed=seed, tracks=tracks,
                             channels=channels, whole_tracks=whole_tracks, single_meter=single_meter,
                             clamp_lengths=clamp_lengths, clamp_tempo=clamp_tempo)
    return _convert(_song_bytes(data), request, strict)


def convert_file(src: str | _os.PathLike, dst: str | _os.PathLike, chain: Chain, *, overwrite: bool = False,
                 **options: Any) -> Result:
    """Converts the file `src` to `dst`, with the options of convert().

    `dst` is written through a temporary file renamed over it: after an error
    nothing is written. `dst` may be `src` only with overwrite=True.
    Messages name `src`. Reads, converts and writes with the GIL released.
    """
    _check_options("convert_file", options)
    job = (_request.path_bytes(src, "src"), _request.path_bytes(dst, "dst"))
    strict = _request.flag("strict", options.pop("strict", False))
    overwrite = _request.flag("overwrite", overwrite)
    request = _request.build(chain, **options)
    # As the tool converts one file: an output that exists is replaced, unless it is the input.
    [(row, outcome)] = _zorp.convert_files([(*job, request.seed, None)], request, strict, replace=True,
                                           skip_existing=False, refuse_input=not overwrite, make_folders=False,
                                           staging=None, detail=True)
    if row["error"] is not None:
        _errors.raise_for(row["error"])
    return _result(outcome, None)


def convert_files(pairs: Iterable[tuple[Any, ...]], chain: Chain, *, seed: int | None = None,
                  overwrite: bool = False, skip_existing: bool = False, **options: Any) -> list[dict[str, Any]]:
    """Converts each (input, output) pair of `pairs`, as `zorp convert` does
    in a run over many files; returns a report per pair, in their order.
    Takes the options of convert(); the whole list is read, converted and
    written with the GIL released, so threads given a share each (or Dask
    tasks, see zorp.dask) convert in parallel. The call returns when its
    list is done: give long lists in parts.

    pairs:    (input, output), or (input, output, relative): the path that
              names the file's seed, relative to its input folder ('/'
              between folders; default: the input's name).
    seed:     the run's seed; each file converts with file_seed(seed, its
              relative path), as `zorp convert ... --seed SEED` (None: a
              fresh run seed, which the reports' seeds follow from).
    overwrite: replace outputs that exist, the input too.
    skip_existing: an output that exists (a regular file, not empty) is
              kept as done, its input not read.

    Without either, an existing output fails its file, unless it holds
    exactly the bytes this file converts to (a run done again). An output
    that is its input, or that an earlier pair writes, fails. The outputs'
    folders are made as needed; each output appears whole or not at all.

    A report is a dict as a line of the tool's --report: input, output,
    status ("converted", "unchanged", "kept", "failed"), error (None, or
    {"kind": "data" or "usage", "message": ...}), seed, tracks (per track:
    track, converted, notes, moved, changed, added, removed, keptAside,
    repeatsRemoved, channels: bit c for channel c + 1), bytesIn, bytesOut,
    ms and repairs. Bad arguments raise UsageError before any file is
    read; after that a file that fails is reported, never raised.
    """
    _check_options("convert_files", options)
    strict = _request.flag("strict", options.pop("strict", False))
    overwrite = _request.flag("overwrite", overwrite)
    skip_existing = _request.flag("skip_existing", skip_existing)
    if overwrite and skip_existing:
        raise UsageError("skip_existing keeps existing outputs and overwrite replaces them; pass one")
    run_seed = _request.seed_value(seed)
    if run_seed is None:
        run_seed = int.from_bytes(_os.urandom(4), "little")
    request = _request.build(chain, **options)
    return _zorp.convert_files(_file_jobs(pairs, run_seed), request, strict, replace=overwrite,
                               skip_existing=skip_existing, refuse_input=not overwrite, make_folders=True,
                               staging=None, detail=False)


def _file_jobs(pairs: Any, run_seed: int) -> list[tuple[bytes, bytes, int, bytes | None]]:
    """The engine's jobs for convert_files' pairs: paths as bytes, each
    file's seed, and the earlier input with the same output, if any."""
    if isinstance(pairs, (str, bytes, _os.PathLike, _abc.Mapping)) or not isinstance(pairs, _abc.Iterable):
        raise UsageError(f"pairs: expected a list of (input, output) pairs, not {pairs!r}")
    jobs, claimed = [], {}
    for pair in pairs:
        if isinstance(pair, (str, bytes)) or not isinstance(pair, (tuple, list)) or len(pair) not in (2, 3):
            raise UsageError(f"pairs: expected (input, output) or (input, output, relative), not {pair!r}")
        source = _request.path_bytes(pair[0], "pairs: input")
        target = _request.path_bytes(pair[1], "pairs: output")
        relative = _request.path_bytes(pair[2], "pairs: relative") if len(pair) == 3 else _os.path.basename(source)
        where = _os.path.normpath(_os.path.abspath(target))
        jobs.append((source, target, _zorp.file_seed(run_seed, relative.replace(_os.sep.encode(), b"/")),
                     claimed.get(where)))
        claimed.setdefault(where, source)
    return jobs


def events(data: bytes, *, strict: bool = False) -> list[_np.ndarray]:
    """Every track's events as one structured array (EVENT_DTYPE) per
    track, in time order; at one time: tempo, meter, key, program, the
    other controls, notes, the rest, and the end of the track last.

    Fields: time (ticks), kind, channel (from 1; 0 for events of no
    channel), number, value, length and stage (0: a file's notes have none):
      note        number the key, value the velocity, length in ticks (as
                  read, never shortened; a note left sounding lasts to the
                  end of its track)
      controller  number and value
      pitchbend   value 0 to 16383 (8192: the centre)
      program     value the program
      aftertouch  value the channel pressure; polytouch: number the key
      tempo       value in microseconds per quarter note, once, in the
                  track that holds it
      meter       number the numerator, value the denominator (6/8: 6, 8)
      key         number the sharps (-7 to 7), value 1 for minor
      phrase      the phrase converter's markers; other: any other event
      end         the end of the track
    For example, the notes of the second track:

        track = zorp.events(data)[1]
        notes = track[track["kind"] == "note"]

    For notes in seconds, tempo maps and piano rolls see zorp.Song.
    """
    (error, model) = _zorp.song_model(_song_bytes(data), _request.flag("strict", strict))
    _errors.raise_for(error)
    return _song.events_of(model)


def converters() -> list[Converter]:
    """The converters there are, in the order of a typical chain, with their fields."""
    return [Converter(c["name"], c["summary"], c["notes"], tuple(c["default_channels"]), c["reads_clock"],
                      tuple(Field(**dict(f, defaults=tuple(f["defaults"]))) for f in c["fields"]))
            for c in _zorp.describe_converters()]


def converter_help(name: str) -> str:
    """The converter's help as `zorp help NAME` prints it."""
    text = _zorp.converter_help(name) if isinstance(name, str) else ""
    if not text:
        raise UsageError(f"unknown converter {name!r}; valid: {', '.join(_zorp.converter_names())}")
    return text


def load_preset(path: str | _os.PathLike) -> dict[str, Any]:
    """The JSON preset at `path` as a dict, after the engine checked it as
    `zorp convert --preset` would; pass it to convert() as `settings`.
    Raises UsageError naming the file and what is wrong."""
    request = _zorp.Request()
    # Any converter, so that a preset without a "convert" list is checked too.
    request.chain.converters = _zorp.converter_names()[:1]
    request.chain.preset_files = [_request.path_bytes(path, "path")]
    _errors.raise_for(_zorp.check_request(request), presets_argument="path")
    try:
        with open(path, "rb") as file:
            return _json.load(file)
    except (OSError, ValueError) as error:  # changed since the engine read it
        raise UsageError(f"cannot read preset {_os.fsdecode(path)}: {error}") from None


def file_seed(seed: int, relative_path: str | _os.PathLike) -> int:
    """The seed of one file of a run over many, as `zorp convert DIR -o OUT
    --seed SEED` gives it: from the run's seed and the file's path relative to
    the input folder ('/' between folders; a file named alone: its name)."""
    seed = _request.seed_value(seed)
    if seed is None:
        raise UsageError("seed: expected a whole number from 0 to 4294967295, not None")
    path = _request.path_bytes(relative_path, "relative_path")
    return _zorp.file_seed(seed, path.replace(_os.sep.encode(), b"/"))


# The keywords convert() takes, which convert_file and zorp.dask pass on.
_OPTIONS = frozenset(p.name for p in _inspect.signature(convert).parameters.values() if p.kind is p.KEYWORD_ONLY)


def _check_options(function: str, options: Mapping[str, Any]) -> None:
    """Refuses a keyword convert() does not take as Python would, naming the function called."""
    for name in options:
        if name not in _OPTIONS:
            raise TypeError(f"{function}() got an unexpected keyword argument {name!r}")


del annotations  # bound by the __future__ import

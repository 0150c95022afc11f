"""Converting a corpus of songs on a Dask cluster.

    from distributed import Client
    import zorp.dask
    reports = zorp.dask.convert_corpus("songs/", "out/", "quantizer", seed=7,
                                       client=Client("tcp://scheduler:8786"))

Each file converts with its own seed, zorp.file_seed(seed, relative path),
so the outputs are byte for byte those of `zorp convert DIR -o OUT --seed
SEED`, whatever the cluster. The workers read the inputs and write the
outputs themselves: on several machines, both folders must be shared at the
same paths. A file that fails is reported and the run goes on.
"""

from __future__ import annotations

import ctypes
import functools
import os
import time
from collections.abc import Iterable, Mapping
from functools import partial
from typing import Any

import dask.bag

from . import _check_options, _convert, _request, file_seed
from ._errors import DataError, Error, UsageError
from ._files import read_song, write_atomic

__all__ = ["convert_corpus", "corpus_files"]

SONG_SUFFIXES = (".mid", ".midi", ".smf", ".kar")
M_TRIM_THRESHOLD = -1  # mallopt's parameter, from glibc's malloc.h
KEPT_MEMORY = 256 << 20


def corpus_files(inputs: str | os.PathLike | Iterable[str | os.PathLike]) -> list[tuple[str, str]]:
    """(path, relative path) of each song: a folder's files with a song
    suffix in any case, relative to it, in sorted order; a file named alone
    as its name, whatever its suffix."""
    if isinstance(inputs, (str, bytes, os.PathLike)):
        inputs = [inputs]
    if isinstance(inputs, Mapping) or not isinstance(inputs, Iterable):
        raise UsageError(f"inputs: expected a folder, a file or a list of them, not {inputs!r}")
    files = []
    for item in inputs:
        path = os.fsdecode(_request.path_bytes(item, "inputs"))
        if not os.path.isdir(path):
            files.append((path, os.path.basename(path)))
            continue
        for folder, subfolders, names in os.walk(path):
            subfolders.sort()
            for name in sorted(names):
                if name.lower().endswith(SONG_SUFFIXES):
                    song = os.path.join(folder, name)
                    files.append((song, os.path.relpath(song, path).replace(os.sep, "/")))
    return files


def convert_corpus(inputs: str | os.PathLike | Iterable[str | os.PathLike], output_dir: str | os.PathLike,
                   chain: _request.Chain, *, settings: Mapping[str, Any] | None = None, seed: int = 0,
                   client: Any = None, partition_size: int = 32, overwrite: bool = False,
                   **options: Any) -> list[dict[str, Any]]:
    """Converts every song of `inputs` into `output_dir` on a Dask cluster;
    returns a report per file, in the order of the inputs.

    inputs:     a folder (its songs, recursively: .mid, .midi, .smf, .kar in
                any case), a file, or a list of them.
    output_dir: each output goes to its path relative to its input folder (a
                file named alone: its name); folders are made as needed.
    chain, settings, and the other options of zorp.convert().
    seed:       the run's seed; each file converts with file_seed(seed, its
                relative path).
    client:     a distributed.Client (any scheduler); None: Dask's local
                threaded scheduler in this process, good for long songs (for
                many small files, a cluster of worker processes is faster).
    partition_size: files per task (few large tasks spend less on scheduling;
                many small ones spread better over the workers).
    overwrite:  replace outputs that exist (otherwise such a file fails).

    A report is a dict with the fields and shape of a line of the tool's
    --report: input, output, status ("converted", "unchanged": the bytes
    came out as they went in, "failed"), error (None, or {"kind": "data" or
    "usage", "message": ...}), seed, tracks (per track: track, converted,
    notes, moved, changed, added, removed, keptAside, repeatsRemoved,
    channels: bit c for channel c + 1), bytesIn, bytesOut, ms and repairs
    (what was mended in a damaged song, as the tool lists it).
    Arguments are checked before anything runs (UsageError), and the output
    folder is made (DataError if it cannot be); after that a file that
    fails is reported, never raised.
    """
    _check_options("convert_corpus", options)
    if seed is None:
        raise UsageError("seed: a run over many files needs a seed, a whole number from 0 to 4294967295")
    arguments = dict(options, settings=settings, seed=_request.seed_value(seed))
    _request.build(chain, **_request_options(arguments))  # refuses bad arguments here, not on the workers
    _request.flag("strict", arguments.get("strict", False))
    if isinstance(partition_size, bool) or not isinstance(partition_size, int) or partition_size < 1:
        raise UsageError(f"partition_size: expected a whole number from 1, not {partition_size!r}")
    output = os.fsdecode(_request.path_bytes(output_dir, "output_dir"))
    work = partial(_convert_partition, output_dir=output, chain=chain, arguments=arguments,
                   overwrite=_request.flag("overwrite", overwrite))
    files = _claim_outputs(corpus_files(inputs))
    if not files:
        return []
    _make_output_folder(output)
    bag = dask.bag.from_sequence(files, partition_size=partition_size).map_partitions(work)
    return bag.compute(scheduler=client if client is not None else "threads")


def _make_output_folder(output: str) -> None:
    """Makes the output folder, once for the run, as the tool does: a file
    in its way fails the run here rather than every song on the workers."""
    try:
        os.makedirs(output, exist_ok=True)
    except OSError as error:
        reason = "it is a file" if os.path.isfile(output) else error.strerror
        raise DataError(f"cannot make the output folder {output}: {reason}") from None


def _request_options(arguments: dict[str, Any]) -> dict[str, Any]:
    return {name: value for name, value in arguments.items() if name != "strict"}


def _claim_outputs(files: list[tuple[str, str]]) -> list[tuple[str, str, str | None]]:
    """Each file with the earlier input whose output it would replace, if any."""
    claimed: dict[str, str] = {}
    marked = []
    for path, relative in files:
        marked.append((path, relative, claimed.get(relative)))
        claimed.setdefault(relative, path)
    return marked


@functools.cache
def _keep_freed_memory() -> None:
    """Dask's nanny starts workers with MALLOC_TRIM_THRESHOLD_=65536: glibc
    then hands the memory a conversion freed back to the system at once and
    faults it in again for the next, which made conversions ten times slower
    on the workers. Where the environment set such a threshold, raise it."""
    try:
        if int(os.environ.get("MALLOC_TRIM_THRESHOLD_", KEPT_MEMORY)) < KEPT_MEMORY:
            ctypes.CDLL(None).mallopt(M_TRIM_THRESHOLD, KEPT_MEMORY)
    except (ValueError, OSError, AttributeError):  # not a number; not glibc
        pass


def _convert_partition(files: list[tuple[str, str, str | None]], *, output_dir: str, chain: _request.Chain,
                       arguments: dict[str, Any], overwrite: bool) -> list[dict[str, Any]]:
    _keep_freed_memory()
    request = _request.build(chain, **_request_options(arguments))
    strict = arguments.get("strict", False)
    return [_convert_one(path, relative, claimed_by, os.path.join(output_dir, *relative.split("/")),
                         request, strict, arguments["seed"], overwrite)
            for path, relative, claimed_by in files]


def _convert_one(path: str, relative: str, claimed_by: str | None, output: str, request: Any, strict: bool,
                 run_seed: int, overwrite: bool) -> dict[str, Any]:
    start = time.perf_counter()
    request.seed = file_seed(run_seed, relative)
    repairs: list[str] = []
    report: dict[str, Any] = {"input": path, "output": output, "status": "failed", "error": None,
                              "seed": request.seed, "tracks": [], "bytesIn": 0, "bytesOut": 0}
    try:
        if claimed_by is not None:
            raise UsageError(f"{path}: {claimed_by} has the same output, {output}")
        if not overwrite and os.path.lexists(output):
            raise UsageError(f"{output} exists; pass overwrite=True to replace it")
        data = read_song(path)
        result = _convert(data, request, strict, path)
        # As in the tool's report, a file that fails to be written keeps its counts.
        report["tracks"] = [_track_row(track) for track in result.tracks]
        repairs = list(result.repairs)
        report["bytesIn"] = len(data)
        os.makedirs(os.path.dirname(output), exist_ok=True)
        write_atomic(output, result.data, replace=overwrite)
        report["status"] = "unchanged" if result.data == data else "converted"
        report["bytesOut"] = len(result.data)
    except Error as error:
        report["error"] = {"kind": "usage" if isinstance(error, UsageError) else "data", "message": str(error)}
    except OSError as error:  # making the output's folder
        report["error"] = {"kind": "data", "message": f"cannot write {output}: {error.strerror}"}
    report["ms"] = round((time.perf_counter() - start) * 1000, 3)
    report["repairs"] = repairs
    return report


def _track_row(track: Any) -> dict[str, Any]:
    """A track's counts as the tool's report gives them."""
    return {"track": track.track, "converted": track.converted, "notes": track.notes, "moved": track.moved,
            "changed": track.changed, "added": track.added, "removed": track.removed,
            "keptAside": track.kept_aside, "repeatsRemoved": track.repeats_removed,
            "channels": sum(1 << (channel - 1) for channel in track.channels)}

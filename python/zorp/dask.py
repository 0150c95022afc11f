"""Converting a corpus of songs on a Dask cluster.

    from distributed import Client
    import zorp.dask
    reports = zorp.dask.convert_corpus("songs/", "out/", "quantizer", seed=7,
                                       client=Client("tcp://scheduler:8786"))
    for row in zorp.dask.iter_corpus("songs/", "out/", "quantizer", seed=7, client=client):
        print(row["input"], row["status"])     # as each task finishes

Each file converts with its own seed, zorp.file_seed(seed, relative path),
so the outputs are byte for byte those of `zorp convert DIR -o OUT --seed
SEED`, whatever the cluster. The workers read the inputs and write the
outputs themselves: on several machines, both folders must be shared at the
same paths. A file that fails is reported and the run goes on; a task whose
worker died is run again by Dask, and finds the outputs it wrote before as
its own.
"""

from __future__ import annotations

import ctypes
import dataclasses
import fcntl
import functools
import os
import tempfile
from collections.abc import Callable, Iterable, Iterator, Mapping
from concurrent.futures import ThreadPoolExecutor
from concurrent.futures import as_completed as threads_completed
from functools import partial
from typing import Any

from . import _check_options, _request, _zorp, file_seed
from ._errors import DataError, UsageError

__all__ = ["convert_corpus", "iter_corpus", "corpus_files"]

SONG_SUFFIXES = (".mid", ".midi", ".smf", ".kar")
M_TRIM_THRESHOLD = -1  # mallopt's parameter, from glibc's malloc.h
KEPT_MEMORY = 256 << 20
PARTITION_FILES = 32  # per task, at most, unless told
TASKS_PER_THREAD = 4
STAGING_PREFIX = ".zorp-staging-"  # the tool's: either clears what the other's stopped runs left


def _input_paths(inputs: str | os.PathLike | Iterable[str | os.PathLike]) -> list[str]:
    if isinstance(inputs, (str, bytes, os.PathLike)):
        inputs = [inputs]
    if isinstance(inputs, Mapping) or not isinstance(inputs, Iterable):
        raise UsageError(f"inputs: expected a folder, a file or a list of them, not {inputs!r}")
    return [os.fsdecode(_request.path_bytes(item, "inputs")) for item in inputs]


def corpus_files(inputs: str | os.PathLike | Iterable[str | os.PathLike]) -> list[tuple[str, str]]:
    """(path, relative path) of each song: a folder's files with a song
    suffix in any case, relative to it, in sorted order; a file named alone
    as its name, whatever its suffix."""
    files = []
    for path in _input_paths(inputs):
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
                   client: Any = None, partition_size: int | None = None, overwrite: bool = False,
                   skip_existing: bool = False, progress: Callable[[dict[str, Any]], Any] | None = None,
                   **options: Any) -> list[dict[str, Any]]:
    """Converts every song of `inputs` into `output_dir` on a Dask cluster;
    returns a report per file, in the order of the inputs.

    inputs:     a folder (its songs, recursively: .mid, .midi, .smf, .kar in
                any case), a file, or a list of them.
    output_dir: each output goes to its path relative to its input folder (a
                file named alone: its name); folders are made as needed. It
                may not lie inside an input folder.
    chain, settings, and the other options of zorp.convert().
    seed:       the run's seed; each file converts with file_seed(seed, its
                relative path).
    client:     a distributed.Client (any scheduler); None: threads in this
                process, good for long songs (for many small files, a
                cluster of worker processes is faster).
    partition_size: files per task (few large tasks spend less on scheduling;
                many small ones spread better over the workers). None: 32,
                or fewer so that each thread of the cluster gets about 4
                tasks (a small corpus of long songs spreads evenly).
    overwrite:  replace outputs that exist.
    skip_existing: resume a run: an output that exists (a regular file, not
                empty) is kept as done, its input not read. Without either,
                an existing output fails its file, unless it holds exactly
                the bytes this run writes there (a task run again after its
                worker died finds its own outputs so).
    progress:   called in this process with each report as its task ends.

    A report is a dict with the fields and shape of a line of the tool's
    --report: input, output, status ("converted", "unchanged": the bytes
    came out as they went in, "kept": skip_existing found the output,
    "failed"), error (None, or {"kind": "data" or "usage", "message": ...}),
    seed, tracks (per track: track, converted, notes, moved, changed, added,
    removed, keptAside, repeatsRemoved, channels: bit c for channel c + 1),
    bytesIn, bytesOut (a kept output's size), ms and repairs (what was
    mended in a damaged song, as the tool lists it).
    Arguments are checked before anything runs (UsageError), and the output
    folder is made (DataError if it cannot be); after that a file that
    fails is reported, never raised.
    """
    _check_options("convert_corpus", options)
    files, run = _plan(inputs, output_dir, chain, settings, seed, client, partition_size, overwrite, skip_existing,
                     options)
    reports: list[dict[str, Any] | None] = [None] * len(files)
    for index, report in run():
        reports[index] = report
        if progress is not None:
            progress(report)
    return reports  # type: ignore[return-value]


def iter_corpus(inputs: str | os.PathLike | Iterable[str | os.PathLike], output_dir: str | os.PathLike,
                chain: _request.Chain, *, settings: Mapping[str, Any] | None = None, seed: int = 0,
                client: Any = None, partition_size: int | None = None, overwrite: bool = False,
                skip_existing: bool = False, **options: Any) -> Iterator[dict[str, Any]]:
    """convert_corpus's reports as the tasks end, in the order they end.
    Arguments are checked at the call; the run starts at the first next()
    and stops (what is queued is cancelled) when the iterator is closed."""
    _check_options("iter_corpus", options)
    _, run = _plan(inputs, output_dir, chain, settings, seed, client, partition_size, overwrite, skip_existing,
                     options)
    return (report for _, report in run())


def _plan(inputs: Any, output_dir: Any, chain: _request.Chain, settings: Any, seed: Any, client: Any,
          partition_size: Any, overwrite: Any, skip_existing: Any,
          options: dict[str, Any]) -> tuple[list, Callable[[], Iterator]]:
    """Checks the arguments of a run; returns its files and the run itself,
    an iterator of (file index, report)."""
    if seed is None:
        raise UsageError("seed: a run over many files needs a seed, a whole number from 0 to 4294967295")
    arguments = dict(options, settings=settings, seed=_request.seed_value(seed))
    _request.build(chain, **_request_options(arguments))  # refuses bad arguments here, not on the workers
    _request.flag("strict", arguments.get("strict", False))
    if partition_size is not None and (isinstance(partition_size, bool) or not isinstance(partition_size, int)
                                       or partition_size < 1):
        raise UsageError(f"partition_size: expected a whole number from 1 or None, not {partition_size!r}")
    overwrite = _request.flag("overwrite", overwrite)
    skip_existing = _request.flag("skip_existing", skip_existing)
    if overwrite and skip_existing:
        raise UsageError("skip_existing keeps existing outputs and overwrite replaces them; pass one")
    output = os.fsdecode(_request.path_bytes(output_dir, "output_dir"))
    _refuse_output_inside_inputs(_input_paths(inputs), output)
    files = _claim_outputs(corpus_files(inputs))
    rules = _Rules(overwrite, skip_existing)
    work = partial(_convert_partition, output_dir=output, chain=chain, arguments=arguments, rules=rules)
    return files, partial(_run, files, work, output, client, partition_size, arguments["seed"])


def _refuse_output_inside_inputs(inputs: list[str], output: str) -> None:
    """No run converts its own outputs: as the tool, an output folder inside
    an input folder is refused (links resolved, as far as the path exists)."""
    where = os.path.realpath(output)
    for path in inputs:
        if os.path.isdir(path):
            folder = os.path.realpath(path)
            if os.path.commonpath([where, folder]) == folder:
                raise UsageError(f"the output folder {output} is inside the input folder {path}; "
                                 "choose one outside it")


def _run(files: list[tuple[str, str, str | None]], work: Callable, output: str, client: Any,
         partition_size: int | None, run_seed: int) -> Iterator[tuple[int, dict[str, Any]]]:
    if not files:
        return
    if partition_size is None:
        partition_size = _partition_size(len(files), client)
    _make_output_folder(output)
    staging = _Staging(output)
    indexed = [(index, *file) for index, file in enumerate(files)]
    partitions = [indexed[i:i + partition_size] for i in range(0, len(indexed), partition_size)]
    work = partial(work, staging=staging.path)
    try:
        if client is None:
            with ThreadPoolExecutor(min(len(partitions), os.cpu_count() or 1)) as pool:
                tasks = {pool.submit(work, part): part for part in partitions}
                try:
                    for task in threads_completed(tasks):
                        yield from _partition_reports(task, tasks.pop(task), output, run_seed)
                finally:
                    for task in tasks:
                        task.cancel()
        else:
            from distributed import as_completed
            futures = client.map(work, partitions, pure=False)
            tasks = dict(zip(futures, partitions))
            del futures
            try:
                for future in as_completed(list(tasks)):
                    # Let go of a result once read: a worker that dies later need not redo it.
                    yield from _partition_reports(future, tasks.pop(future), output, run_seed)
            finally:
                if tasks:
                    client.cancel(list(tasks))
    finally:
        staging.close()


def _partition_size(files: int, client: Any) -> int:
    """PARTITION_FILES files per task, or fewer, so that each thread converting
    gets about TASKS_PER_THREAD tasks: with fewer, the threads that ended
    first wait for the last ones."""
    if client is None:
        threads = os.cpu_count() or 1
    else:
        try:
            threads = sum(client.nthreads().values()) or 1
        except Exception:  # a client that cannot tell: the default
            return PARTITION_FILES
    return max(1, min(PARTITION_FILES, -(-files // (threads * TASKS_PER_THREAD))))


def _partition_reports(task: Any, partition: list, output: str,
                       run_seed: int) -> Iterator[tuple[int, dict[str, Any]]]:
    """A finished task's reports by file index; a task that failed as a
    whole (its workers kept dying) fails each of its files, as the tool
    fails a file whose worker died twice."""
    try:
        reports = task.result()
    except Exception as error:  # anything a task raised; the run goes on
        reports = []
        for _, path, relative, _claimed in partition:
            report = _start_report(path, os.path.join(output, *relative.split("/")), file_seed(run_seed, relative))
            report["error"] = {"kind": "data", "message": f"{path}: the conversion was lost: {error!r}"}
            reports.append(dict(report, ms=0.0, repairs=[]))
    yield from zip((file[0] for file in partition), reports)


class _Staging:
    """A folder of the run's own in the output folder (the tool's kind),
    where the workers name their temporary files where the file system gives
    no nameless ones (NFS): what a killed worker left there goes at the end
    of the run, or, when the whole run was killed, at the next run into the
    folder. Locked while the run lives, so that no other run clears it."""

    def __init__(self, output: str) -> None:
        _clear_abandoned_staging(output)
        try:
            self.path = tempfile.mkdtemp(prefix=STAGING_PREFIX, dir=output)
            self.fd = os.open(self.path, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
            fcntl.flock(self.fd, fcntl.LOCK_EX)
        except OSError as error:
            raise DataError(f"cannot make a folder in {output}: {error.strerror}") from None

    def close(self) -> None:
        _remove_files_in(self.path)
        try:
            os.rmdir(self.path)
        except OSError:
            pass
        os.close(self.fd)


def _clear_abandoned_staging(output: str) -> None:
    """Removes the staging folders that no live run holds, with what they hold."""
    for entry in os.scandir(output):
        if not entry.name.startswith(STAGING_PREFIX) or not entry.is_dir(follow_symlinks=False):
            continue
        try:
            fd = os.open(entry.path, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC)
        except OSError:
            continue
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            _remove_files_in(entry.path)
            os.rmdir(entry.path)
        except OSError:  # held by a run that lives, or not ours to clear
            pass
        finally:
            os.close(fd)


def _remove_files_in(folder: str) -> None:
    for name in os.listdir(folder):
        try:
            os.unlink(os.path.join(folder, name))
        except OSError:
            pass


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


@dataclasses.dataclass(frozen=True)
class _Rules:
    """What a run does with outputs that exist."""
    overwrite: bool
    skip_existing: bool


def _convert_partition(files: list[tuple[int, str, str, str | None]], *, output_dir: str, chain: _request.Chain,
                       arguments: dict[str, Any], rules: _Rules, staging: str) -> list[dict[str, Any]]:
    """The partition's reports: the whole partition read, converted and
    written in one call, the GIL released, as the tool converts each file."""
    _keep_freed_memory()
    request = _request.build(chain, **_request_options(arguments))
    strict = _request.flag("strict", arguments.get("strict", False))
    jobs = [(os.fsencode(path), os.fsencode(os.path.join(output_dir, *relative.split("/"))),
             file_seed(arguments["seed"], relative), None if claimed_by is None else os.fsencode(claimed_by))
            for _index, path, relative, claimed_by in files]
    return _zorp.convert_files(jobs, request, strict, replace=rules.overwrite, skip_existing=rules.skip_existing,
                               refuse_input=not rules.overwrite, make_folders=True, staging=os.fsencode(staging),
                               detail=False)


def _start_report(path: str, output: str, seed: int) -> dict[str, Any]:
    return {"input": path, "output": output, "status": "failed", "error": None, "seed": seed, "tracks": [],
            "bytesIn": 0, "bytesOut": 0}



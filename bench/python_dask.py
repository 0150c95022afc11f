"""A corpus on a Dask LocalCluster against the tool on the same cores. Run
by hand with the build tree's package on the path:

    PYTHONPATH=build/python /usr/bin/python3 bench/python_dask.py [SONG_FOLDER [WORKERS THREADS]]

Two corpora in nested folders: every song of the folder (default: Debian's
mma examples, else examples/) COPIES times, and long made-up songs (see
python_threads.py). Converts each with a loop over zorp.convert_file on one
thread, with zorp.dask.convert_corpus on threads in the process (no
client), on a LocalCluster of WORKERS processes x THREADS threads (default
2 x 2), and with `zorp convert DIR -o OUT --jobs WORKERS*THREADS` (the
tool: ZORP_TOOL, else build/bin/zorp); prints the best time of ROUNDS each,
the cluster's pace as a share of the tool's, and checks that both wrote the
same bytes."""

import filecmp
import os
import shutil
import subprocess
import sys
import tempfile
import time
from functools import partial
from pathlib import Path

from distributed import Client, LocalCluster
from python_threads import long_songs

import zorp
import zorp.dask

CHAIN = "quantizer,smoother,phraser,articulator"
OPTIONS = {"settings": {"articulator.scale.velocity.amount": 100}, "clamp_tempo": True, "clamp_lengths": True}
TOOL_OPTIONS = ["--set", "articulator.scale.velocity.amount=100", "--clamp-tempo", "--clamp-lengths"]
SEED = 1
COPIES = 20
ROUNDS = 3
TOOL = Path(os.environ.get("ZORP_TOOL", Path(__file__).resolve().parents[1] / "build" / "bin" / "zorp"))


def real_corpus(folder: Path, root: Path) -> Path:
    songs = [p for p in sorted(folder.rglob("*")) if p.suffix.lower() in zorp.dask.SONG_SUFFIXES]
    for copy in range(COPIES):
        for i, song in enumerate(songs):
            target = root / f"copy{copy}" / f"part{i % 4}" / f"{i}-{song.name}"
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(song, target)
    return root


def long_corpus(root: Path) -> Path:
    for i, song in enumerate(long_songs(200)):
        target = root / f"part{i % 4}" / f"long{i}.mid"
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(song)
    return root


def serial(corpus: Path, out: Path) -> None:
    for song, relative in zorp.dask.corpus_files(corpus):
        (out / relative).parent.mkdir(parents=True, exist_ok=True)
        try:
            zorp.convert_file(song, out / relative, CHAIN, seed=zorp.file_seed(SEED, relative), **OPTIONS)
        except zorp.Error:
            pass


def tool(corpus: Path, out: Path, *, jobs: int) -> None:
    subprocess.run([str(TOOL), "convert", str(corpus), "-o", str(out), "-c", CHAIN, *TOOL_OPTIONS,
                    "--seed", str(SEED), "--jobs", str(jobs), "-q"], check=False)


def best_time(work, out: Path) -> float:
    """The best of ROUNDS runs of work(out), each into a new folder `out` (the last one kept)."""
    best = float("inf")
    for _ in range(ROUNDS):
        shutil.rmtree(out, ignore_errors=True)
        start = time.perf_counter()
        work(out)
        best = min(best, time.perf_counter() - start)
    return best


def same_trees(a: Path, b: Path) -> bool:
    files = sorted(p.relative_to(a) for p in a.rglob("*") if p.is_file())
    others = sorted(p.relative_to(b) for p in b.rglob("*") if p.is_file())
    return files == others and all(filecmp.cmp(a / f, b / f, shallow=False) for f in files)


def main() -> None:
    default = Path("/usr/share/doc/mma")
    folder = Path(sys.argv[1]) if len(sys.argv) > 1 else default if default.is_dir() else Path("examples")
    workers, threads = (int(sys.argv[2]), int(sys.argv[3])) if len(sys.argv) > 3 else (2, 2)
    print(f"{os.cpu_count()} cores; LocalCluster {workers} processes x {threads} threads, "
          f"the tool with --jobs {workers * threads}")
    with tempfile.TemporaryDirectory() as scratch, \
            LocalCluster(n_workers=workers, threads_per_worker=threads, dashboard_address=None) as cluster, \
            Client(cluster) as client:
        client.run(lambda: __import__("zorp"))  # the workers' imports are not the corpus' time
        root = Path(scratch)
        for corpus in (real_corpus(folder, root / "real"), long_corpus(root / "long")):
            count = len(zorp.dask.corpus_files(corpus))
            out = root / "out" / corpus.name
            loop = best_time(partial(serial, corpus), out / "serial")
            in_process = best_time(partial(zorp.dask.convert_corpus, corpus, chain=CHAIN, seed=SEED, **OPTIONS),
                                   out / "threads")
            on_cluster = best_time(partial(zorp.dask.convert_corpus, corpus, chain=CHAIN, seed=SEED, client=client,
                                           **OPTIONS), out / "cluster")
            by_tool = best_time(partial(tool, corpus, jobs=workers * threads), out / "tool")
            same = "same bytes" if same_trees(out / "cluster", out / "tool") else "DIFFERENT BYTES"
            print(f"  {count} {corpus.name} songs: serial loop {loop:.2f} s, Dask threads {in_process:.2f} s, "
                  f"LocalCluster {on_cluster:.2f} s, tool {by_tool:.2f} s: the cluster at "
                  f"{by_tool / on_cluster:.2f}x the tool's pace ({same})")


if __name__ == "__main__":
    main()

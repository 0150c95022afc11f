"""A corpus on a Dask LocalCluster against a serial loop. Run by hand with
the build tree's package on the path:

    PYTHONPATH=build/python /usr/bin/python3 bench/python_dask.py [SONG_FOLDER]

Two corpora in nested folders: every song of the folder (default: Debian's
mma examples, else examples/) COPIES times, and long made-up songs (see
python_threads.py). Converts each with a loop over zorp.convert_file on one
thread, with zorp.dask.convert_corpus on threads in the process (no client),
and on a LocalCluster of WORKERS processes x THREADS threads; prints the
times."""

import os
import shutil
import sys
import tempfile
import time
from pathlib import Path

from distributed import Client, LocalCluster
from python_threads import long_songs

import zorp
import zorp.dask

CHAIN = "quantizer,smoother,phraser,articulator"
OPTIONS = {"settings": {"articulator.scale.velocity.amount": 100}, "clamp_tempo": True, "clamp_lengths": True}
SEED = 1
COPIES = 20
WORKERS, THREADS = 4, 2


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


def timed(work, *args, **kwargs) -> float:
    start = time.perf_counter()
    work(*args, **kwargs)
    return time.perf_counter() - start


def main() -> None:
    default = Path("/usr/share/doc/mma")
    folder = Path(sys.argv[1]) if len(sys.argv) > 1 else default if default.is_dir() else Path("examples")
    print(f"{os.cpu_count()} cores")
    with tempfile.TemporaryDirectory() as scratch, \
            LocalCluster(n_workers=WORKERS, threads_per_worker=THREADS, dashboard_address=None) as cluster, \
            Client(cluster) as client:
        client.run(lambda: __import__("zorp"))  # the workers' imports are not the corpus' time
        root = Path(scratch)
        for corpus in (real_corpus(folder, root / "real"), long_corpus(root / "long")):
            count = len(zorp.dask.corpus_files(corpus))
            loop = timed(serial, corpus, root / "serial" / corpus.name)
            threads = timed(zorp.dask.convert_corpus, corpus, root / "threads" / corpus.name, CHAIN, seed=SEED,
                            **OPTIONS)
            cluster_time = timed(zorp.dask.convert_corpus, corpus, root / "cluster" / corpus.name, CHAIN, seed=SEED,
                                 client=client, **OPTIONS)
            print(f"  {count} {corpus.name} songs: serial loop {loop:.2f} s, Dask threads {threads:.2f} s, "
                  f"LocalCluster {WORKERS} processes x {THREADS} threads {cluster_time:.2f} s "
                  f"({loop / cluster_time:.1f}x)")


if __name__ == "__main__":
    main()

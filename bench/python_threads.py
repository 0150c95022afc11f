"""How conversions on Python threads scale: the GIL is released while the
engine converts, and zorp.convert_file / zorp.convert_files read and write
without it too. Run by hand with the build tree's package on the path:

    PYTHONPATH=build/python /usr/bin/python3 bench/python_threads.py [SONG_FOLDER]

In memory: converts real songs (every song of the folder, default Debian's
mma examples, else examples/) and long made-up songs (4 tracks of 5000
notes) with zorp.convert on 1 thread, then on 8, and prints the times; each
twice: with glibc's defaults, then with glibc told to keep freed memory
(M_TRIM_THRESHOLD), since returning it to the system after a conversion and
faulting it in again on the next costs much of the time, and more on many
threads at once.

Files: the real songs copied COPIES times into a folder (about 4 KB each),
converted file to file on 1 thread and on FILE_THREADS, once through
zorp.convert_file (a call per file) and once through zorp.convert_files
(a call per share of the list). Beside them, what FILE_THREADS threads of
hashing (no GIL, no memory traffic to speak of) gain over one on this
machine now: on a machine others use too, the most any work can gain."""

import ctypes
import hashlib
import os
import random
import shutil
import struct
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import zorp

CHAIN = "quantizer,smoother,phraser,articulator"
OPTIONS = {"settings": {"articulator.scale.velocity.amount": 100, "articulator.scale.velocity.spread": 60},
           "seed": 1, "clamp_tempo": True, "clamp_lengths": True}
THREADS = 8
FILE_THREADS = 4
COPIES = 10
M_TRIM_THRESHOLD = -1  # mallopt's parameter, from malloc.h


def real_songs(folder: Path, rounds: int = 20) -> list[bytes]:
    found = [p.read_bytes() for p in sorted(folder.rglob("*")) if p.suffix.lower() in (".mid", ".midi")]
    # Only what converts: a failure is quick and would flatter the figures.
    return [data for data in found if _converts(data)] * rounds


def long_songs(count: int = 100, tracks: int = 4, notes: int = 5000) -> list[bytes]:
    """Format-1 songs of single-channel tracks, notes a little off an eighth grid."""
    rng = random.Random(1)

    def number(n: int) -> bytes:  # a MIDI variable-length quantity
        out = [n & 0x7F]
        while n := n >> 7:
            out.append(0x80 | n & 0x7F)
        return bytes(reversed(out))

    def track(channel: int) -> bytes:
        events = []
        for i in range(notes):
            start, key = 10 + i * 48 + rng.randint(-6, 6), rng.randint(40, 90)
            events += [(start, 0x90 | channel, key, rng.randint(40, 120)),
                       (start + rng.randint(10, 40), 0x80 | channel, key, 0)]
        data, now = b"", 0
        for time_, *message in sorted(events):
            data += number(time_ - now) + bytes(message)
            now = time_
        data += b"\0\xff\x2f\0"
        return b"MTrk" + struct.pack(">I", len(data)) + data

    song = b"MThd" + struct.pack(">IHHH", 6, 1, tracks, 96) + b"".join(track(c) for c in range(tracks))
    return [song] * count


def _converts(data: bytes) -> bool:
    try:
        zorp.convert(data, CHAIN, **OPTIONS)
        return True
    except zorp.Error:
        return False


def convert(data: bytes) -> int:
    return len(zorp.convert(data, CHAIN, **OPTIONS).data)


def timed(threads: int, work: list[bytes], rounds: int = 5) -> float:
    """The best of a few rounds: one round is short, and the machine shared."""
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        with ThreadPoolExecutor(threads) as pool:
            sum(pool.map(convert, work))
        best = min(best, time.perf_counter() - start)
    return best


def song_folder(folder: Path, root: Path) -> list[Path]:
    """The songs that convert, COPIES times, in one folder under `root`."""
    songs = [p for p in sorted(folder.rglob("*")) if p.suffix.lower() in (".mid", ".midi")]
    songs = [p for p in songs if _converts(p.read_bytes())]
    (root / "in").mkdir()
    copies = []
    for copy in range(COPIES):
        for i, song in enumerate(songs):
            copies.append(root / "in" / f"{copy}-{i}-{song.name}")
            shutil.copyfile(song, copies[-1])
    return copies


def thread_times(skip: int) -> tuple[float, float]:
    """Seconds the threads of this process but `skip` spent on a core and
    waiting for one (the scheduler's count, Linux's schedstat)."""
    on_core = waiting = 0.0
    for task in os.listdir("/proc/self/task"):
        if int(task) != skip:
            with open(f"/proc/self/task/{task}/schedstat") as stats:
                ran, waited, _ = stats.read().split()
            on_core, waiting = on_core + int(ran) / 1e9, waiting + int(waited) / 1e9
    return on_core, waiting


def timed_files(threads: int, songs: list[Path], root: Path, per_call: bool,
                rounds: int = 5) -> tuple[float, float, float]:
    """The best of a few rounds, each into a new folder (replacing files
    costs the file system more than making them, and is not what is timed),
    and the shares of that round's thread time spent on a core and waiting
    for one (the rest: blocked, or idle at the end)."""
    best = (float("inf"), 0.0, 0.0)
    for round_ in range(rounds):
        out = root / f"out-{threads}-{per_call}-{round_}"
        out.mkdir()
        pairs = [(song, out / song.name) for song in songs]
        start = time.perf_counter()
        with ThreadPoolExecutor(threads) as pool:
            if per_call:
                list(pool.map(lambda pair: zorp.convert_file(*pair, CHAIN, **OPTIONS), pairs))
            else:
                shares = [pairs[i::threads * 4] for i in range(threads * 4)]
                list(pool.map(lambda share: zorp.convert_files(share, CHAIN, **OPTIONS), shares))
            wall = time.perf_counter() - start
            on_core, waiting = thread_times(threading.get_native_id())
        if wall < best[0]:
            best = (wall, on_core / (threads * wall), waiting / (threads * wall))
        shutil.rmtree(out)
    return best


def timed_hashing(threads: int, rounds: int = 5) -> float:
    block = bytes(1 << 20)
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        with ThreadPoolExecutor(threads) as pool:
            list(pool.map(lambda _: [hashlib.sha256(block).digest() for _ in range(8)], range(32)))
        best = min(best, time.perf_counter() - start)
    return best


def files_main(folder: Path) -> None:
    with tempfile.TemporaryDirectory() as scratch:
        root = Path(scratch)
        songs = song_folder(folder, root)
        size = sum(song.stat().st_size for song in songs) / len(songs)
        print(f"  {len(songs)} files of {size / 1024:.1f} KB on average, file to file:")
        timed_files(FILE_THREADS, songs[:FILE_THREADS * 8], root, True, rounds=1)  # load the plug-in copies
        for per_call, name in ((True, "a convert_file call per file"), (False, "convert_files over shares")):
            # Rounds of one and of many threads in turn, so that both meet the same load.
            rounds = [(timed_files(1, songs, root, per_call, rounds=1),
                       timed_files(FILE_THREADS, songs, root, per_call, rounds=1)) for _ in range(5)]
            one = min(single[0] for single, _ in rounds)
            many, on_core, waiting = min(threaded for _, threaded in rounds)
            print(f"    {name}: 1 thread {one:.3f} s, {FILE_THREADS} threads {many:.3f} s, "
                  f"speed-up {one / many:.2f}x; the {FILE_THREADS} threads {on_core:.0%} on a core, "
                  f"{waiting:.0%} waiting for one")
    one, many = timed_hashing(1), timed_hashing(FILE_THREADS)
    print(f"    the machine now: hashing on {FILE_THREADS} threads {one / many:.2f}x one thread")


def main() -> None:
    default = Path("/usr/share/doc/mma")
    folder = Path(sys.argv[1]) if len(sys.argv) > 1 else default if default.is_dir() else Path("examples")
    corpora = {f"real songs ({folder})": real_songs(folder), "long songs": long_songs(count=400)}
    for work in corpora.values():
        timed(THREADS, work[:THREADS * 4])  # load the plug-in copies first
    print(f"{os.cpu_count()} cores")
    files_main(folder)
    for allocator in ("glibc's defaults", "freed memory kept"):
        if allocator == "freed memory kept":
            ctypes.CDLL(None).mallopt(M_TRIM_THRESHOLD, 1 << 30)
        for name, work in corpora.items():
            one, many = timed(1, work), timed(THREADS, work)
            print(f"  {allocator}, {len(work)} {name}: 1 thread {one:.2f} s, {THREADS} threads {many:.2f} s, "
                  f"speed-up {one / many:.1f}x")


if __name__ == "__main__":
    main()

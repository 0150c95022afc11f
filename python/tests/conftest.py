"""What the package's tests share: the built tool to compare with, the
example song, a chain whose result depends on the seed, and a corpus."""

import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

import zorp

BUILD_DIR = Path(os.environ.get("ZORP_BUILD_DIR", Path(zorp.__file__).resolve().parents[2]))
SOURCE_DIR = Path(os.environ.get("ZORP_SOURCE_DIR", Path(__file__).resolve().parents[2]))
TOOL = Path(os.environ.get("ZORP_TOOL", BUILD_DIR / "bin" / "zorp"))
EXAMPLE = SOURCE_DIR / "examples" / "example.mid"
PRESETS = SOURCE_DIR / "examples" / "presets"
SONG_FOLDER = Path("/usr/share/doc/mma")

# The articulator's velocity variation draws from the seed, so a wrong seed
# shows in the bytes.
CHAIN = "quantizer,phraser,articulator"
SETTINGS = {"articulator": {"scale": {"velocity": {"amount": 100, "spread": 60}},
                            "base": {"velocity": {"amount": 100, "spread": 60}}}}
TOOL_SETTINGS = ["articulator.scale.velocity.amount=100", "articulator.scale.velocity.spread=60",
                 "articulator.base.velocity.amount=100", "articulator.base.velocity.spread=60"]


def tool(*args: str, check: bool = True) -> subprocess.CompletedProcess:
    """Runs the built zorp tool; its messages are in .stderr."""
    run = subprocess.run([str(TOOL), *map(str, args)], capture_output=True, text=True)
    if check and run.returncode != 0:
        raise AssertionError(f"zorp {' '.join(map(str, args))} failed ({run.returncode}): {run.stderr}")
    return run


def tool_convert(src, dst, seed: int, *extra: str, check: bool = True) -> subprocess.CompletedProcess:
    sets = [arg for setting in TOOL_SETTINGS for arg in ("--set", setting)]
    return tool("convert", src, dst, "-c", CHAIN, *sets, "--seed", seed, *extra, check=check)


@pytest.fixture(scope="session")
def example() -> bytes:
    return EXAMPLE.read_bytes()


def real_songs() -> list[Path]:
    """Debian's mma example songs, when installed; else the example alone."""
    songs = sorted(SONG_FOLDER.rglob("*.mid")) if SONG_FOLDER.is_dir() else []
    return songs or [EXAMPLE]


# What the tool's summary line counts, by the words after the number.
SUMMARY_COUNTS = {"moved": "moved", "changed in length or velocity": "changed", "added": "added",
                  "removed": "removed", "removed as repeats by the quantizer": "repeats_removed",
                  "other events? added": "events_added", "other events? removed": "events_removed"}


def summary_counts(stderr: str) -> dict[int, dict[str, int]]:
    """The tool's summary lines ("track 2, channel 1: 26 notes: 21 moved, ...")
    as counts per track number."""
    tracks = {}
    for line in stderr.splitlines():
        head = re.match(r"zorp: track (\d+)[^:]*: (no|\d+) notes?", line)
        if not head:
            continue
        counts = {"notes": 0 if head[2] == "no" else int(head[2])}
        for words, name in SUMMARY_COUNTS.items():
            found = re.search(rf"(\d+) {words}(?:[,;]|$)", line)
            counts[name] = int(found[1]) if found else 0
        tracks[int(head[1])] = counts
    return tracks


@pytest.fixture(scope="session")
def song_corpus(tmp_path_factory) -> Path:
    """Real songs in nested folders under every song suffix, a damaged song,
    and a file that is not a song; at least 50 songs."""
    root = tmp_path_factory.mktemp("corpus")
    suffixes = [".mid", ".MID", ".midi", ".smf", ".Kar"]
    songs = real_songs()
    for i in range(max(50, len(songs))):
        song = songs[i % len(songs)]
        folder = root / f"set{i % 3}" / (f"deep{i % 2}" if i % 4 else "")
        folder.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(song, folder / f"{song.stem}-{i}{suffixes[i % len(suffixes)]}")
    shutil.copyfile(EXAMPLE, root / "example.mid")
    (root / "set1" / "damaged.mid").write_bytes(EXAMPLE.read_bytes()[:10])
    (root / "set1" / "notes.txt").write_text("not a song")
    return root

"""zorp.convert_files against the tool's runs over many files: the same
bytes and report rows, failures file by file, and the tool's rules for
outputs that exist."""

import json
import os
import random
import re
import shutil
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

import zorp
from conftest import CHAIN, EXAMPLE, SETTINGS, TOOL_SETTINGS, tool

SEED = 5


def tool_rows(inputs: list[Path], out: Path, *extra: str) -> list[dict]:
    """The tool's report lines for the files named alone, written into `out`."""
    report = out.parent / (out.name + ".jsonl")
    sets = [arg for setting in TOOL_SETTINGS for arg in ("--set", setting)]
    tool("convert", *inputs, "-o", out, "-c", CHAIN, *sets, "--seed", SEED, "-q", "--report", report, *extra,
         check=False)
    return [json.loads(line) for line in report.read_text().splitlines()]


def without_paths_and_time(row: dict) -> dict:
    assert isinstance(row["ms"], float) and row["ms"] >= 0
    return dict(row, input=Path(row["input"]).name, output=Path(row["output"]).name, ms=None)


def tree(folder: Path) -> dict[str, bytes]:
    return {p.relative_to(folder).as_posix(): p.read_bytes() for p in sorted(folder.rglob("*")) if p.is_file()}


@pytest.mark.parametrize("options, tool_options", [
    ({}, []),
    ({"tracks": [3]}, ["--tracks", "3"]),
    ({"tracks": [9]}, ["--tracks", "9"]),  # fails after reading: bytesIn and repairs stay
    ({"strict": True}, ["--strict"]),
], ids=["plain", "a-track", "missing-track", "strict"])
def test_rows_and_bytes_are_the_tools(song_corpus, tmp_path, options, tool_options):
    songs = sorted(p for p in song_corpus.rglob("*") if p.is_file())[:12] + [song_corpus / "set1" / "damaged.mid"]
    names = [song.name for song in songs]
    expected = tool_rows(songs, tmp_path / "tool", *tool_options)
    rows = zorp.convert_files([(song, tmp_path / "py" / song.name) for song in songs], CHAIN, settings=SETTINGS,
                              seed=SEED, **options)
    assert [list(row) for row in rows] == [list(line) for line in expected]
    # The tool reports the files as they end; convert_files in their order.
    assert [without_paths_and_time(row) for row in rows] == \
        sorted((without_paths_and_time(line) for line in expected), key=lambda line: names.index(line["input"]))
    assert tree(tmp_path / "py") == tree(tmp_path / "tool")
    assert rows[-1]["status"] == "failed" and "damaged.mid" in rows[-1]["error"]["message"]


def test_a_failing_file_fails_alone_and_its_row_says_why(tmp_path):
    (tmp_path / "in").mkdir()
    for name in ("a.mid", "b.mid", "c.mid"):
        shutil.copyfile(EXAMPLE, tmp_path / "in" / name)
    (tmp_path / "in" / "bad.mid").write_bytes(b"MThd\0\0\0\6")
    (tmp_path / "a-file").write_bytes(b"in the way")
    out = tmp_path / "out"
    pairs = [(tmp_path / "in" / "a.mid", out / "a.mid"),
             (tmp_path / "in" / "bad.mid", out / "bad.mid"),
             (tmp_path / "in" / "missing.mid", out / "missing.mid"),
             (tmp_path / "in" / "b.mid", tmp_path / "a-file" / "b.mid"),  # its folder cannot be made
             (tmp_path / "in" / "c.mid", out / "deep" / "c.mid")]
    rows = zorp.convert_files(pairs, "quantizer", seed=SEED)
    assert [(r["status"], r["error"] and r["error"]["kind"]) for r in rows] == [
        ("converted", None), ("failed", "data"), ("failed", "data"), ("failed", "data"), ("converted", None)]
    assert "bad.mid" in rows[1]["error"]["message"] and rows[1]["bytesIn"] == 0
    assert rows[2]["error"]["message"].startswith(f"cannot read {tmp_path / 'in' / 'missing.mid'}: No such file")
    assert rows[3]["error"]["message"].startswith(f"cannot write {tmp_path / 'a-file' / 'b.mid'}: ")
    assert rows[3]["tracks"] and rows[3]["bytesIn"] == len(EXAMPLE.read_bytes()) and rows[3]["bytesOut"] == 0
    assert tree(out) == {name: zorp.convert(EXAMPLE.read_bytes(), "quantizer",
                                            seed=zorp.file_seed(SEED, Path(name).name)).data
                         for name in ("a.mid", "deep/c.mid")}
    assert (tmp_path / "a-file").read_bytes() == b"in the way"


@pytest.mark.parametrize("existing, arguments, status, message", [
    (None, {}, "converted", None),
    ("ours", {}, "converted", None),  # a run done again
    ("other", {}, "failed", "exists; overwrite=True replaces it, skip_existing=True keeps it"),
    ("other", {"skip_existing": True}, "kept", None),
    ("other", {"overwrite": True}, "converted", None),
    ("empty", {"skip_existing": True}, "failed", "exists but is empty, so it is not kept"),
    ("folder", {}, "failed", "exists; overwrite=True"),
    ("folder", {"skip_existing": True}, "failed", "exists but is no regular file"),
    ("link to other", {"overwrite": True}, "converted", None),
    ("input", {}, "failed", "is the input; pass overwrite=True to replace it"),
    ("input", {"skip_existing": True}, "failed", "is the input"),
    ("input", {"overwrite": True}, "converted", None),
    ("twice", {}, "failed", "has the same output"),
    ("twice", {"overwrite": True}, "failed", "has the same output"),
], ids=str)
def test_an_existing_output(tmp_path, existing, arguments, status, message):
    song = tmp_path / "song.mid"
    shutil.copyfile(EXAMPLE, song)
    ours = zorp.convert(EXAMPLE.read_bytes(), CHAIN, settings=SETTINGS, seed=zorp.file_seed(SEED, "song.mid")).data
    out = song if existing == "input" else tmp_path / "out" / "song.mid"
    out.parent.mkdir(exist_ok=True)
    target = tmp_path / "target.mid"
    target.write_bytes(b"other")
    {None: lambda: None, "ours": lambda: out.write_bytes(ours), "other": lambda: out.write_bytes(b"other"),
     "empty": lambda: out.write_bytes(b""), "folder": out.mkdir, "link to other": lambda: out.symlink_to(target),
     "input": lambda: None, "twice": lambda: None}[existing]()
    before = out.read_bytes() if out.is_file() else None
    pairs = [(song, out)] if existing != "twice" else [(EXAMPLE, out), (song, tmp_path / "out" / "." / "song.mid")]
    row = zorp.convert_files(pairs, CHAIN, settings=SETTINGS, seed=SEED, **arguments)[-1]
    assert row["status"] == status, row["error"]
    if message:
        assert row["error"]["kind"] == "usage" and message in row["error"]["message"]
        assert (row["tracks"], row["bytesIn"], row["bytesOut"]) == ([], 0, 0)
    if status == "converted":
        assert out.read_bytes() == ours and row["bytesOut"] == len(ours) and row["tracks"]
    elif status == "kept":
        assert row["bytesOut"] == len(before)
    if before is not None and status != "converted":
        assert out.read_bytes() == before
    if existing == "link to other":
        assert out.is_symlink() and target.read_bytes() == ours
    assert [p.name for p in tmp_path.rglob(".*")] == []


@pytest.mark.parametrize("call, words", [
    (lambda out: zorp.convert_files(EXAMPLE, "quantizer"), "pairs: expected a list"),
    (lambda out: zorp.convert_files([EXAMPLE], "quantizer"), "expected (input, output)"),
    (lambda out: zorp.convert_files([(EXAMPLE, out / "a.mid", "a.mid", 4)], "quantizer"), "expected (input"),
    (lambda out: zorp.convert_files([(EXAMPLE, 5)], "quantizer"), "pairs: output: expected a path"),
    (lambda out: zorp.convert_files([(f"{EXAMPLE}\0.txt", out / "a.mid")], "quantizer"), "cannot hold a NUL"),
    (lambda out: zorp.convert_file(EXAMPLE, f"{out}/a.mid\0", "quantizer"), "dst: a path cannot hold a NUL"),
    (lambda out: zorp.convert_files([(EXAMPLE, out / "a.mid")], "quantiser"), "quantiser"),
    (lambda out: zorp.convert_files([(EXAMPLE, out / "a.mid")], "quantizer", overwrite=True, skip_existing=True),
     "pass one"),
    (lambda out: zorp.convert_files([(EXAMPLE, out / "a.mid")], "quantizer", strict=1), "strict"),
    (lambda out: zorp.convert_files([(EXAMPLE, out / "a.mid")], "quantizer", seed=-1), "seed"),
])
def test_bad_arguments_are_refused_before_any_file(tmp_path, call, words):
    with pytest.raises(zorp.UsageError, match=re.escape(words)):
        call(tmp_path)
    assert list(tmp_path.iterdir()) == []


def test_seeds_follow_the_run_seed_and_the_relative_path(tmp_path):
    rows = zorp.convert_files([(EXAMPLE, tmp_path / "a.mid"), (EXAMPLE, tmp_path / "b.mid", "sub/x.mid")],
                              CHAIN, settings=SETTINGS, seed=SEED)
    assert [r["seed"] for r in rows] == [zorp.file_seed(SEED, "example.mid"), zorp.file_seed(SEED, "sub/x.mid")]
    unseeded = zorp.convert_files([(EXAMPLE, tmp_path / "c.mid")], CHAIN, settings=SETTINGS)
    assert (tmp_path / "c.mid").read_bytes() == \
        zorp.convert(EXAMPLE.read_bytes(), CHAIN, settings=SETTINGS, seed=unseeded[0]["seed"]).data


def test_shares_on_threads_write_what_one_call_writes(song_corpus, tmp_path):
    songs = sorted(p for p in song_corpus.rglob("*.mid") if p.name != "damaged.mid")
    relative = [os.path.relpath(song, song_corpus) for song in songs]
    one = zorp.convert_files([(s, tmp_path / "one" / r, r) for s, r in zip(songs, relative)], CHAIN,
                             settings=SETTINGS, seed=SEED)
    pairs = [(s, tmp_path / "many" / r, r) for s, r in zip(songs, relative)]
    with ThreadPoolExecutor(4) as pool:
        shares = list(pool.map(lambda share: zorp.convert_files(share, CHAIN, settings=SETTINGS, seed=SEED),
                               [pairs[i::8] for i in range(8)]))
    assert sorted(r["seed"] for share in shares for r in share) == sorted(r["seed"] for r in one)
    assert tree(tmp_path / "many") == tree(tmp_path / "one") and len(tree(tmp_path / "one")) == len(songs)


def test_odd_pairs_give_rows_or_zorp_errors(tmp_path):
    """Odd paths and values in the pairs: a row per pair or a zorp.Error,
    never another exception, and no temporary file left."""
    (tmp_path / "song.mid").write_bytes(EXAMPLE.read_bytes())
    (tmp_path / "folder").mkdir()
    odd = [tmp_path / "song.mid", tmp_path / "folder", tmp_path / "missing.mid", "/dev/null", tmp_path,
           tmp_path / ("x" * 300 + ".mid"), bytes(tmp_path) + b"/\xff\xfe.mid", "", 7, None, ("a", "b"),
           tmp_path / "folder" / "."]
    rng = random.Random(3)
    outcomes = set()
    for _ in range(300):
        pair = tuple(rng.choice(odd) for _ in range(rng.choice([1, 2, 2, 2, 3])))
        try:
            rows = zorp.convert_files([pair], "quantizer", seed=1, overwrite=rng.random() < 0.3)
            outcomes.add(rows[0]["status"])
            assert rows[0]["status"] != "failed" or rows[0]["error"]["message"]
        except zorp.Error as error:
            outcomes.add(type(error).__name__)
    assert {"converted", "failed", "UsageError"} <= outcomes
    assert [p.name for p in tmp_path.rglob(".*")] == [], "a temporary file was left"

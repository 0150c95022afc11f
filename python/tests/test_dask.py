"""zorp.dask.convert_corpus on a cluster of worker processes gives the
tool's outputs and statuses, file by file."""

import json
import os
from pathlib import Path

import pytest
from distributed import Client, LocalCluster

import zorp
import zorp.dask
from conftest import CHAIN, SETTINGS, TOOL_SETTINGS, tool

SEED = 11


@pytest.fixture
def client():
    with LocalCluster(n_workers=2, threads_per_worker=2, processes=True, dashboard_address=None) as cluster, \
            Client(cluster) as connected:
        yield connected


def tree(folder: Path) -> dict[str, bytes]:
    return {p.relative_to(folder).as_posix(): p.read_bytes() for p in sorted(folder.rglob("*")) if p.is_file()}


def tool_run(corpus: Path, out: Path) -> dict[str, dict]:
    """The tool's report lines by relative path, from one run over the
    corpus with its outputs written under `out`."""
    report = out.parent / (out.name + ".jsonl")
    sets = [arg for setting in TOOL_SETTINGS for arg in ("--set", setting)]
    tool("convert", corpus, "-o", out, "-c", CHAIN, *sets, "--seed", SEED, "--clamp-tempo", "-q",
         "--report", report, check=False)
    lines = [json.loads(line) for line in report.read_text().splitlines()]
    return {Path(line["output"]).relative_to(out).as_posix(): line for line in lines}


def same_but_paths_and_time(row: dict, out: Path) -> dict:
    """A report row with its output relative to `out` and without its time."""
    assert isinstance(row["ms"], float) and row["ms"] >= 0
    return dict(row, output=Path(row["output"]).relative_to(out).as_posix(), ms=None)


def test_a_cluster_converts_a_corpus_as_the_tool(client, song_corpus, tmp_path):
    expected = tool_run(song_corpus, tmp_path / "tool")
    reports = zorp.dask.convert_corpus(song_corpus, tmp_path / "dask", CHAIN, settings=SETTINGS, seed=SEED,
                                       clamp_tempo=True, client=client)
    assert len(reports) >= 50
    # The rows are the tool's report lines, field by field, in its order.
    rows = {Path(r["output"]).relative_to(tmp_path / "dask").as_posix(): r for r in reports}
    assert rows.keys() == expected.keys()
    for relative, row in rows.items():
        assert list(row) == list(expected[relative])
        assert same_but_paths_and_time(row, tmp_path / "dask") == \
            same_but_paths_and_time(expected[relative], tmp_path / "tool"), relative
    assert tree(tmp_path / "dask") == tree(tmp_path / "tool")
    failed = [r for r in reports if r["status"] == "failed"]
    assert [(Path(r["input"]).name, r["error"]["kind"]) for r in failed] == [("damaged.mid", "data")]
    assert "damaged.mid" in failed[0]["error"]["message"]
    converted = next(r for r in reports if r["status"] == "converted")
    assert converted["seed"] == zorp.file_seed(SEED, Path(converted["input"]).relative_to(song_corpus).as_posix())
    assert sum(track["moved"] for track in converted["tracks"]) > 0


def test_outputs_are_kept_unless_overwrite(song_corpus, tmp_path):
    songs = [song_corpus / "example.mid", song_corpus / "set1" / "damaged.mid"]
    first = zorp.dask.convert_corpus(songs, tmp_path, "quantizer", seed=SEED)
    assert [(Path(r["output"]).name, r["status"]) for r in first] == [("example.mid", "converted"),
                                                                       ("damaged.mid", "failed")]
    again = zorp.dask.convert_corpus(songs, tmp_path, "quantizer", seed=SEED)
    assert [(r["status"], r["error"]["kind"]) for r in again] == [("failed", "usage"), ("failed", "data")]
    assert "overwrite" in again[0]["error"]["message"]
    replaced = zorp.dask.convert_corpus(songs, tmp_path, "quantizer,smoother", seed=SEED, overwrite=True)
    assert replaced[0]["status"] == "converted"
    assert (tmp_path / "example.mid").read_bytes() == \
        zorp.convert((song_corpus / "example.mid").read_bytes(), "quantizer,smoother", seed=replaced[0]["seed"]).data


def test_two_inputs_with_one_output_fail_the_second(song_corpus, tmp_path):
    twice = [song_corpus / "example.mid", song_corpus / "set0" / os.listdir(song_corpus / "set0")[0],
             song_corpus / "example.mid"]
    reports = zorp.dask.convert_corpus(twice, tmp_path, "quantizer", seed=SEED)
    assert [r["status"] for r in reports] == ["converted", "converted", "failed"]


@pytest.mark.parametrize("arguments", [{"chain": "quantiser"}, {"settings": {"quantizer.startGrid": -1}},
                                       {"seed": None}, {"partition_size": 0}, {"inputs": 5}])
def test_bad_arguments_are_refused_before_anything_runs(song_corpus, tmp_path, arguments):
    call = {"inputs": song_corpus, "output_dir": tmp_path / "out", "chain": "quantizer", **arguments}
    with pytest.raises(zorp.UsageError):
        zorp.dask.convert_corpus(**call)
    assert not (tmp_path / "out").exists()

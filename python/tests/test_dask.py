"""zorp.dask.convert_corpus on a cluster of worker processes gives the
tool's outputs and statuses, file by file."""

import fcntl
import json
import os
import shutil
import signal
from pathlib import Path

import pytest
from distributed import Client, LocalCluster

import zorp
import zorp.dask
from conftest import CHAIN, EXAMPLE, SETTINGS, TOOL_SETTINGS, tool

SEED = 11


@pytest.fixture
def client():
    with LocalCluster(n_workers=2, threads_per_worker=2, processes=True, dashboard_address=None) as cluster, \
            Client(cluster) as connected:
        yield connected


def tree(folder: Path) -> dict[str, bytes]:
    return {p.relative_to(folder).as_posix(): p.read_bytes() for p in sorted(folder.rglob("*")) if p.is_file()}


def tool_run(corpus: Path, out: Path, *extra: str) -> dict[str, dict]:
    """The tool's report lines by relative path, from one run over the
    corpus with its outputs written under `out`."""
    report = out.parent / (out.name + ".jsonl")
    sets = [arg for setting in TOOL_SETTINGS for arg in ("--set", setting)]
    tool("convert", corpus, "-o", out, "-c", CHAIN, *sets, "--seed", SEED, "--clamp-tempo", "-q",
         "--report", report, *extra, check=False)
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
    # Other bytes than the run would write: not its own output.
    again = zorp.dask.convert_corpus(songs, tmp_path, "quantizer,smoother", seed=SEED)
    assert [(r["status"], r["error"]["kind"]) for r in again] == [("failed", "usage"), ("failed", "data")]
    assert "overwrite" in again[0]["error"]["message"]
    assert [r["status"] for r in zorp.dask.convert_corpus(songs, tmp_path, "quantizer", seed=SEED)] == \
        ["converted", "failed"]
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


def left_behind(folder: Path) -> list[str]:
    """Temporary files and staging folders under `folder`."""
    paths = (p.relative_to(folder) for p in sorted(folder.rglob("*")))
    return [p.as_posix() for p in paths if any(part.startswith(".") for part in p.parts)]


def test_a_worker_killed_mid_run_loses_nothing(client, song_corpus, tmp_path):
    expected = tool_run(song_corpus, tmp_path / "tool")
    out = tmp_path / "dask"
    # What a worker killed after writing leaves: outputs its task's rerun finds.
    for relative in ["example.mid", *(p for p in expected if p.startswith("set0/"))][:8]:
        (out / relative).parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(tmp_path / "tool" / relative, out / relative)
    workers = client.run(os.getpid)
    rows, killed = [], []
    for row in zorp.dask.iter_corpus(song_corpus, out, CHAIN, settings=SETTINGS, seed=SEED, clamp_tempo=True,
                                     client=client, partition_size=3):
        rows.append(row)
        busy = [address for address, keys in client.processing().items() if keys]
        if not killed and busy:
            os.kill(workers[busy[0]], signal.SIGKILL)
            killed.append(busy[0])
    assert killed, "no worker was busy to be killed"
    assert len(rows) == len(expected)
    by_output = {Path(r["output"]).relative_to(out).as_posix(): r for r in rows}
    for relative, row in by_output.items():
        assert same_but_paths_and_time(row, out) == same_but_paths_and_time(expected[relative], tmp_path / "tool")
    assert [Path(r["input"]).name for r in rows if r["status"] == "failed"] == ["damaged.mid"]
    assert left_behind(out) == []
    assert tree(out) == tree(tmp_path / "tool")


def test_skip_existing_resumes_as_the_tool(song_corpus, tmp_path):
    """A run stopped half-way, resumed by the tool and by zorp.dask: the
    same report lines, the same tree."""
    expected = tool_run(song_corpus, tmp_path / "whole")
    stopped = tmp_path / "stopped"
    for relative in expected:
        if relative.startswith(("set0/", "set2/deep1/")):
            (stopped / relative).parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(tmp_path / "whole" / relative, stopped / relative)
    (stopped / "example.mid").write_bytes(b"not what the run writes")  # kept all the same
    shutil.copytree(stopped, tmp_path / "tool")
    resumed = tool_run(song_corpus, tmp_path / "tool", "--skip-existing")
    reports = zorp.dask.convert_corpus(song_corpus, stopped, CHAIN, settings=SETTINGS, seed=SEED, clamp_tempo=True,
                                       skip_existing=True, partition_size=5)
    assert sum(r["status"] == "kept" for r in reports) > 10
    assert {Path(r["output"]).relative_to(stopped).as_posix(): same_but_paths_and_time(r, stopped)
            for r in reports} == {k: same_but_paths_and_time(r, tmp_path / "tool") for k, r in resumed.items()}
    assert tree(stopped) == tree(tmp_path / "tool")
    kept = next(r for r in reports if r["output"].endswith("/example.mid"))
    assert (kept["status"], kept["bytesIn"], kept["bytesOut"], kept["tracks"]) == ("kept", 0, 23, [])


@pytest.mark.parametrize("existing, arguments, status, message", [
    ("ours", {}, "converted", None),
    ("other", {}, "failed", "exists; overwrite=True replaces it, skip_existing=True keeps it"),
    ("other", {"skip_existing": True}, "kept", None),
    ("other", {"overwrite": True}, "converted", None),
    ("empty", {"skip_existing": True}, "failed", "exists but is empty, so it is not kept"),
    ("folder", {"skip_existing": True}, "failed", "exists but is no regular file"),
    ("folder", {}, "failed", "exists; overwrite=True"),
    ("link to ours", {}, "failed", "exists; overwrite=True"),
], ids=str)
def test_an_existing_output(tmp_path, existing, arguments, status, message):
    (tmp_path / "in").mkdir()
    shutil.copyfile(EXAMPLE, tmp_path / "in" / "song.mid")
    ours = zorp.convert(EXAMPLE.read_bytes(), CHAIN, settings=SETTINGS, seed=zorp.file_seed(SEED, "song.mid")).data
    out = tmp_path / "out" / "song.mid"
    out.parent.mkdir()
    (tmp_path / "ours.mid").write_bytes(ours)
    {"ours": lambda: out.write_bytes(ours), "other": lambda: out.write_bytes(ours[:-1] + b"x"),
     "empty": lambda: out.write_bytes(b""), "folder": out.mkdir,
     "link to ours": lambda: out.symlink_to(tmp_path / "ours.mid")}[existing]()
    before = out.read_bytes() if out.is_file() else None
    [report] = zorp.dask.convert_corpus(tmp_path / "in", tmp_path / "out", CHAIN, settings=SETTINGS, seed=SEED,
                                        **arguments)
    assert report["status"] == status
    if message:
        assert report["error"]["kind"] == "usage" and message in report["error"]["message"]
        assert (report["tracks"], report["bytesIn"], report["bytesOut"]) == ([], 0, 0)
    if status == "converted":
        assert out.read_bytes() == ours and report["bytesOut"] == len(ours) and report["tracks"]
    elif before is not None:
        assert out.read_bytes() == before
    assert left_behind(tmp_path / "out") == []


@pytest.mark.parametrize("output", ["out", ".", "set1/deep1", "link/set2/new"])
def test_an_output_folder_inside_an_input_folder_is_refused(song_corpus, tmp_path, output):
    (tmp_path / "link").symlink_to(song_corpus)
    where = (tmp_path if output.startswith("link") else song_corpus) / output
    before = sorted(song_corpus.rglob("*"))
    with pytest.raises(zorp.UsageError, match="is inside the input folder .*; choose one outside it"):
        zorp.dask.convert_corpus([EXAMPLE, song_corpus], where, "quantizer", seed=1)
    with pytest.raises(zorp.UsageError, match="is inside the input folder"):
        zorp.dask.iter_corpus(song_corpus, where, "quantizer", seed=1)
    assert sorted(song_corpus.rglob("*")) == before


def test_progress_and_the_iterator_see_each_report_as_it_ends(song_corpus, tmp_path):
    seen = []
    reports = zorp.dask.convert_corpus(song_corpus, tmp_path / "a", "quantizer", seed=SEED, partition_size=4,
                                       progress=seen.append)
    assert len(seen) == len(reports) > 50
    assert sorted(map(json.dumps, seen)) == sorted(map(json.dumps, reports))
    rows = list(zorp.dask.iter_corpus(song_corpus, tmp_path / "b", "quantizer", seed=SEED, partition_size=4))
    assert sorted((r["input"], r["status"], r["bytesOut"]) for r in rows) == \
        sorted((r["input"], r["status"], r["bytesOut"]) for r in reports)
    # Closed after one report: the run stops, and what it wrote is whole.
    run = zorp.dask.iter_corpus(song_corpus, tmp_path / "c", "quantizer", seed=SEED, partition_size=1)
    first = next(run)
    run.close()
    assert left_behind(tmp_path / "c") == []
    written = tree(tmp_path / "c")
    assert Path(first["output"]).relative_to(tmp_path / "c").as_posix() in written
    assert len(written) < len(reports)
    assert all(tree(tmp_path / "a")[relative] == data for relative, data in written.items())


def test_a_stopped_runs_staging_folder_goes_unless_a_run_holds_it(song_corpus, tmp_path):
    for name in ("abandoned", "held"):
        (tmp_path / f".zorp-staging-{name}").mkdir()
        (tmp_path / f".zorp-staging-{name}" / "0").write_bytes(b"half")
    held = os.open(tmp_path / ".zorp-staging-held", os.O_RDONLY)
    try:
        fcntl.flock(held, fcntl.LOCK_EX)
        zorp.dask.convert_corpus(EXAMPLE, tmp_path, "quantizer", seed=1)
        assert left_behind(tmp_path) == [".zorp-staging-held", ".zorp-staging-held/0"]
    finally:
        os.close(held)


def test_a_task_that_fails_as_a_whole_fails_its_files_and_the_run_goes_on(song_corpus, tmp_path, monkeypatch):
    convert_partition = zorp.dask._convert_partition

    def dies_on_set1(files, **kwargs):
        if any(relative.startswith("set1/") for _, _, relative, _ in files):
            raise RuntimeError("worker lost")
        return convert_partition(files, **kwargs)

    monkeypatch.setattr(zorp.dask, "_convert_partition", dies_on_set1)
    reports = zorp.dask.convert_corpus(song_corpus, tmp_path, "quantizer", seed=SEED, partition_size=1)
    lost = [r for r in reports if "/set1/" in r["input"]]
    assert lost and all(r["status"] == "failed" and r["error"]["kind"] == "data" for r in lost)
    assert all("the conversion was lost: RuntimeError('worker lost')" in r["error"]["message"] for r in lost)
    assert lost[0]["seed"] == zorp.file_seed(SEED, Path(lost[0]["input"]).relative_to(song_corpus).as_posix())
    assert not (tmp_path / "set1").exists()
    assert "failed" not in {r["status"] for r in reports if r not in lost}


class FakeClient:
    def __init__(self, *threads):
        self.threads = threads

    def nthreads(self):
        return {f"tcp://worker{i}": count for i, count in enumerate(self.threads)}


@pytest.mark.parametrize("files, client, size", [
    (1280, FakeClient(2, 2), 32),   # many files: the largest tasks
    (200, FakeClient(2, 2), 13),    # few long songs: 16 tasks for 4 threads, not 7
    (3, FakeClient(4, 4), 1),
    (10, FakeClient(), 3),          # no worker yet: as for one thread
], ids=str)
def test_tasks_are_sized_to_the_clusters_threads(files, client, size):
    assert zorp.dask._partition_size(files, client) == size

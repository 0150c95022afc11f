"""What a Python caller expects of the package: any bytes-like song, NumPy
values where Python's would do, errors that name the function called,
short reprs, one error for an output folder that cannot be, and a
namespace of the public names alone."""

import array
import mmap
import re
import types

import numpy as np
import pytest

import zorp
import zorp.dask
from conftest import CHAIN, EXAMPLE, SETTINGS, SOURCE_DIR

SONG = EXAMPLE.read_bytes()


def mapped(data: bytes) -> mmap.mmap:
    memory = mmap.mmap(-1, len(data))
    memory.write(data)
    return memory


BYTES_LIKE = {
    "bytearray": lambda: bytearray(SONG),
    "memoryview": lambda: memoryview(SONG),
    "memoryview-slice": lambda: memoryview(b"xx" + SONG)[2:],
    "array-of-bytes": lambda: array.array("B", SONG),
    "mmap": lambda: mapped(SONG),
    "numpy-uint8": lambda: np.frombuffer(SONG, dtype=np.uint8),
    "numpy-uint8-copy": lambda: np.array(list(SONG), dtype=np.uint8),
    "numpy-strided": lambda: np.repeat(np.frombuffer(SONG, dtype=np.uint8), 2)[::2],
    "numpy-int8": lambda: np.frombuffer(SONG, dtype=np.int8),
}


@pytest.mark.parametrize("make", BYTES_LIKE.values(), ids=BYTES_LIKE.keys())
def test_any_bytes_like_song_reads_as_its_bytes(make):
    expected = zorp.convert(SONG, CHAIN, settings=SETTINGS, seed=3).data
    assert zorp.convert(make(), CHAIN, settings=SETTINGS, seed=3).data == expected
    assert [t.tolist() for t in zorp.events(make())] == [t.tolist() for t in zorp.events(SONG)]


@pytest.mark.parametrize("data, words", [
    (np.frombuffer(SONG[:len(SONG) // 2 * 2], dtype=np.int16), "not ndarray of 2-byte items"),
    (array.array("i", [1, 2]), "4-byte items"),
    (str(EXAMPLE), "convert_file takes paths"),
    (EXAMPLE, "convert_file takes paths"),
    (42, "not int"),
    (None, "not NoneType"),
    ([77, 84, 104, 100], "not list"),
], ids=["numpy-int16", "array-of-ints", "str-path", "path", "int", "none", "list"])
def test_what_is_not_a_files_bytes_is_refused(data, words):
    for call in (lambda: zorp.convert(data, "quantizer"), lambda: zorp.events(data)):
        with pytest.raises(zorp.UsageError, match=re.escape(words)):
            call()


FLAGS = ["strict", "whole_tracks", "single_meter", "clamp_lengths", "clamp_tempo"]


@pytest.mark.parametrize("name", FLAGS)
@pytest.mark.parametrize("value", [np.True_, np.False_, np.bool_(1)], ids=["True", "False", "bool_(1)"])
def test_numpy_bools_are_bools(name, value):
    assert zorp.convert(SONG, CHAIN, seed=2, **{name: value}).data == \
        zorp.convert(SONG, CHAIN, seed=2, **{name: bool(value)}).data


def test_numpy_bools_and_arrays_elsewhere(tmp_path):
    (tmp_path / "song.mid").write_bytes(SONG)
    assert len(zorp.events(SONG, strict=np.False_)) == len(zorp.events(SONG))
    zorp.convert_file(tmp_path / "song.mid", tmp_path / "song.mid", "quantizer", overwrite=np.True_)
    assert (tmp_path / "song.mid").read_bytes() == zorp.convert(SONG, "quantizer").data
    keys = {"roller.rollKeys[6]": [42, 46], "roller.channels": "1-16"}
    assert zorp.convert(SONG, "roller", seed=1, settings=dict(keys, **{"roller.rollKeys[6]": np.array([42, 46])})) \
        .data == zorp.convert(SONG, "roller", seed=1, settings=keys).data
    (tmp_path / "in.mid").write_bytes(SONG)
    (tmp_path / "out").mkdir()
    (tmp_path / "out" / "in.mid").write_bytes(b"old")
    reports = zorp.dask.convert_corpus(tmp_path / "in.mid", tmp_path / "out", "quantizer", overwrite=np.True_)
    assert [r["status"] for r in reports] == ["converted"]


@pytest.mark.parametrize("value", [1, 0, np.int64(1), "True", None], ids=repr)
def test_a_number_or_text_is_no_bool(value):
    with pytest.raises(zorp.UsageError, match="strict: expected True or False"):
        zorp.convert(SONG, "quantizer", strict=value)


@pytest.mark.parametrize("function, call", [
    ("convert", lambda out: zorp.convert(SONG, "quantizer", sead=3)),
    ("convert_file", lambda out: zorp.convert_file(EXAMPLE, out / "song.mid", "quantizer", sead=3)),
    ("convert_file", lambda out: zorp.convert_file(EXAMPLE, out / "song.mid", "quantizer", client=None)),
    ("convert_files", lambda out: zorp.convert_files([(EXAMPLE, out / "song.mid")], "quantizer", sead=3)),
    ("convert_corpus", lambda out: zorp.dask.convert_corpus(EXAMPLE, out, "quantizer", sead=3)),
    ("convert_corpus", lambda out: zorp.dask.convert_corpus(EXAMPLE, out, "quantizer", strict=False, jobs=2)),
])
def test_an_unknown_keyword_names_the_function_called(tmp_path, function, call):
    with pytest.raises(TypeError, match=rf"^{function}\(\) got an unexpected keyword argument '(sead|client|jobs)'$"):
        call(tmp_path)
    assert list(tmp_path.iterdir()) == []


def test_a_result_repr_is_short():
    result = zorp.convert(SONG, CHAIN, settings=SETTINGS, seed=7)
    shown = repr(result)
    assert len(shown) < 200, shown
    assert shown.startswith("Result(data=<%d bytes>, tracks=<%d items>" % (len(result.data), len(result.tracks)))
    assert "seed=7" in shown and "MThd" not in shown


@pytest.mark.parametrize("output, reason", [
    ("a-file.mid", "it is a file"),
    ("a-file.mid/out", "Not a directory"),
])
def test_an_output_folder_that_cannot_be_fails_the_run_once(song_corpus, tmp_path, output, reason):
    (tmp_path / "a-file.mid").write_bytes(b"kept")
    with pytest.raises(zorp.DataError, match=f"cannot make the output folder .*{re.escape(output)}: {reason}"):
        zorp.dask.convert_corpus(song_corpus, tmp_path / output, "quantizer", seed=1)
    assert (tmp_path / "a-file.mid").read_bytes() == b"kept"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["a-file.mid"]


def test_the_namespace_holds_the_public_names_alone():
    public = {name for name in vars(zorp) if not name.startswith("_")}
    submodules = {name for name in public if isinstance(getattr(zorp, name), types.ModuleType)}
    assert public - submodules == set(zorp.__all__)
    assert submodules <= {"dask"}
    star: dict = {}
    exec("from zorp import *", star)
    assert set(star) - {"__builtins__"} == set(zorp.__all__)
    assert set(zorp.dask.__all__) == {"convert_corpus", "iter_corpus", "corpus_files"}


def test_the_version_is_the_projects():
    version = re.search(r"project\(zorp VERSION ([0-9.]+)", (SOURCE_DIR / "CMakeLists.txt").read_text())[1]
    assert zorp.__version__ == version

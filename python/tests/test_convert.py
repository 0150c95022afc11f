"""zorp.convert and zorp.convert_file against the tool, and their errors."""

import dataclasses
import json
import re
import stat

import pytest

import zorp
from conftest import (CHAIN, EXAMPLE, PRESETS, SETTINGS, TOOL_SETTINGS, real_songs, summary_counts, tool,
                      tool_convert)


@pytest.mark.parametrize("seed", [0, 7, 4294967295])
def test_converts_as_the_tool_with_the_same_seed(example, tmp_path, seed):
    tool_convert(EXAMPLE, tmp_path / "tool.mid", seed)
    result = zorp.convert(example, CHAIN, settings=SETTINGS, seed=seed)
    assert result.data == (tmp_path / "tool.mid").read_bytes()
    assert result.seed == seed and result.seed_used


def test_the_seed_matters_in_the_chain_compared(example):
    assert zorp.convert(example, CHAIN, settings=SETTINGS, seed=1).data != \
        zorp.convert(example, CHAIN, settings=SETTINGS, seed=2).data


@pytest.mark.parametrize("how", ["convert", "convert_file"])
def test_an_unseeded_conversion_draws_a_fresh_seed_that_converts_the_same_again(example, tmp_path, how):
    (tmp_path / "in.mid").write_bytes(example)

    def unseeded(i):
        if how == "convert":
            return zorp.convert(example, CHAIN, settings=SETTINGS)
        out = tmp_path / f"out{i}.mid"
        result = zorp.convert_file(tmp_path / "in.mid", out, CHAIN, settings=SETTINGS)
        assert out.read_bytes() == result.data
        return result

    results = [unseeded(i) for i in range(20)]
    assert len({r.seed for r in results}) == 20, "conversions in a row drew the same seed"
    assert len({r.data for r in results}) > 1
    for result in results[:3]:
        assert zorp.convert(example, CHAIN, settings=SETTINGS, seed=result.seed).data == result.data


def test_the_seed_the_tool_reports_converts_the_same_in_python(example, tmp_path):
    run = tool("convert", EXAMPLE, tmp_path / "tool.mid", "-c", CHAIN,
               *[arg for setting in TOOL_SETTINGS for arg in ("--set", setting)])
    seed = int(re.search(r"\(seed (\d+)\)", run.stderr).group(1))
    assert zorp.convert(example, CHAIN, settings=SETTINGS, seed=seed).data == (tmp_path / "tool.mid").read_bytes()


@pytest.mark.parametrize("song", real_songs()[:8], ids=lambda p: p.name)
def test_track_reports_count_as_the_tool_summary(tmp_path, song):
    run = tool("convert", song, tmp_path / "out.mid", "-c", "quantizer,doubler,smoother", "--seed", 3,
               "--clamp-lengths", check=False)
    try:
        result = zorp.convert(song.read_bytes(), ["quantizer", "doubler", "smoother"], seed=3, clamp_lengths=True)
    except zorp.DataError:
        assert run.returncode == 1
        return
    printed = summary_counts(run.stderr)
    assert printed, run.stderr
    for track in result.tracks:
        if track.track not in printed:
            continue
        counts = printed.pop(track.track)
        assert (track.notes, track.moved, track.changed, track.added, track.removed, track.repeats_removed) == (
            counts["notes"], counts["moved"], counts["changed"], counts["added"], counts["removed"],
            counts["repeats_removed"])
        assert track.events_added == counts["events_added"] - counts["events_removed"]
    assert not printed, "the tool reported tracks the result has not"


@pytest.mark.parametrize("arguments, tool_arguments", [
    ({"settings": {"quantizer.startGrid": 7, "quantizer.lengthGrid": 9}},
     ["--set", "quantizer.startGrid=7", "--set", "quantizer.lengthGrid=9"]),
    ({"settings": {"quantizer": {"startGrid": 7}, "quantizer.lengthGrid": 9}},
     ["--set", "quantizer.startGrid=7", "--set", "quantizer.lengthGrid=9"]),
    ({"settings": {"roller.rollKeys[6]": [42, 46], "roller": {"channels": "1-16"}}},
     ["--set", "roller.rollKeys[6]=42,46", "--set", "roller.channels=1-16"]),
    ({"settings": {"roller.velocityFactor": 0.9, "quantizer.channels": [1, "3-4"]}},
     ["--set", "roller.velocityFactor=0.9", "--set", "quantizer.channels=1,3-4"]),
    ({"tracks": [2, 3]}, ["--tracks", "2,3"]),
    ({"tracks": 3, "channels": 1}, ["--tracks", "3", "--channels", "1"]),
    ({"presets": [PRESETS / "tighten.json"]}, ["--preset", PRESETS / "tighten.json"]),
], ids=["flat", "nested-and-flat", "array-and-channels", "fraction-and-channel-list", "tracks", "track-channel",
        "preset"])
def test_options_mean_what_the_tool_options_mean(example, tmp_path, arguments, tool_arguments):
    chain = "quantizer,roller"
    tool("convert", EXAMPLE, tmp_path / "tool.mid", "-c", chain, "--seed", 5, *tool_arguments)
    converted = zorp.convert(example, chain, seed=5, **arguments).data
    assert converted == (tmp_path / "tool.mid").read_bytes()
    assert converted != zorp.convert(example, chain, seed=5).data, "the option changed nothing"


def test_tracks_count_from_one_in_and_out(example):
    result = zorp.convert(example, "quantizer", tracks=[2])
    assert [(t.track, t.converted) for t in result.tracks] == [(2, True)]
    assert result.tracks[0].moved > 0


def test_a_loaded_preset_converts_as_the_preset_file(example):
    for path in sorted(PRESETS.glob("*.json")):
        preset = zorp.load_preset(path)
        assert preset == json.loads(path.read_text())
        assert zorp.convert(example, None, settings=preset, seed=3).data == \
            zorp.convert(example, None, presets=[path], seed=3).data, path.name


@pytest.mark.parametrize("converter", [c.name for c in zorp.converters()])
def test_every_field_takes_its_defaults_and_refuses_past_its_range(example, converter):
    at_defaults = zorp.convert(example, converter, seed=1).data
    for field in next(c for c in zorp.converters() if c.name == converter).fields:
        name = f"{converter}.{field.name}"
        defaults = list(field.defaults) if field.count > 1 else field.defaults[0]
        assert zorp.convert(example, converter, settings={name: defaults}, seed=1).data == at_defaults, name
        with pytest.raises(zorp.UsageError, match=field.name):
            zorp.convert(example, converter, settings={name: field.high + 1})


DAMAGED = EXAMPLE.read_bytes()[:-3]  # the last event cut off: repaired unless strict


@pytest.mark.parametrize("data, chain, options, error, words", [
    (b"MThd", "quantizer", {}, zorp.DataError, "header"),
    (b"", "quantizer", {}, zorp.DataError, ""),
    (DAMAGED, "quantizer", {"strict": True}, zorp.DataError, ""),
    (EXAMPLE.read_bytes(), "quantizer", {"tracks": [9]}, zorp.UsageError, "9"),
    (EXAMPLE.read_bytes(), "quantiser", {}, zorp.UsageError, "quantiser"),
    (EXAMPLE.read_bytes(), "quantizer", {"settings": {"quantizer.startGrid": 12}}, zorp.UsageError, "startGrid"),
    (EXAMPLE.read_bytes(), "quantizer", {"settings": {"quantizer.nothing": 1}}, zorp.UsageError, "nothing"),
    (EXAMPLE.read_bytes(), "quantizer", {"settings": {"roller.velocityFactor": 1}}, zorp.UsageError, "roller"),
    (EXAMPLE.read_bytes(), "quantizer", {"settings": {"quantizer.startGrid": "7"}}, zorp.UsageError, "text"),
    (EXAMPLE.read_bytes(), "quantizer", {"settings": {"quantizer.startGrid": float("nan")}}, zorp.UsageError, "nan"),
    (EXAMPLE.read_bytes(), "quantizer", {"channels": "17"}, zorp.UsageError, "^channels='17': "),
    (EXAMPLE.read_bytes(), "quantizer", {"seed": -1}, zorp.UsageError, "seed"),
    (EXAMPLE.read_bytes(), "quantizer", {"tracks": 0}, zorp.UsageError, "tracks"),
    (EXAMPLE.read_bytes(), "articulator", {"settings": {"articulator.startGrid": 1}}, zorp.UsageError, "startGrid"),
    ("example.mid", "quantizer", {}, zorp.UsageError, "convert_file"),
    (DAMAGED, 42, {}, zorp.UsageError, "chain"),
], ids=["header", "empty", "strict", "missing-track", "unknown-converter", "out-of-range", "unknown-field",
        "not-in-chain", "text-for-number", "nan", "bad-channel", "negative-seed", "track-zero", "foreign-field",
        "path-for-bytes", "chain-type"])
def test_errors_are_of_their_kind_with_the_engine_message(data, chain, options, error, words):
    with pytest.raises(error, match=words) as raised:
        zorp.convert(data, chain, **options)
    assert isinstance(raised.value, ValueError)


@pytest.mark.parametrize("chain, options, says", [
    ("quantiser", {}, "chain: unknown converter 'quantiser'; valid: "),
    ("quantizer", {"settings": {"quantizer.grid": 3}}, "settings={'quantizer.grid': 3}: unknown setting; valid: "),
    ("quantizer", {"settings": {"quantizer": {"lengthOffset": 99999}}},
     "settings={'quantizer.lengthOffset': 99999}: 99999 is out of range; valid: -32768 to 32767"),
    ("quantizer", {"settings": {"quantizer.startGrid": "1/64"}},
     "settings={'quantizer.startGrid': '1/64'}: '1/64' is not a grid; valid: "),
    ("quantizer", {"settings": {"quantizer.startGrid": [1, 2]}}, "settings={'quantizer.startGrid': [1, 2]}: expected "),
    ("quantizer", {"settings": {"quantizer.channels": "0"}},
     "settings={'quantizer.channels': '0'}: there is no channel 0"),
    ("quantizer", {"channels": "17"}, "channels='17': there is no channel 17; "),
    ("quantizer", {"tracks": [2, 9]}, "tracks: there is no track 9; the file has 4 tracks (1-4)"),
    ("roller", {"presets": ["BAD"]}, "presets='BAD': roller.minVelocity: 300 is out of range"),
], ids=["unknown-converter", "unknown-field", "out-of-range", "no-such-word", "wrong-kind", "converter-channels",
        "bad-channels", "bad-track", "bad-preset-field"])
def test_errors_name_the_argument_that_gave_the_fault(example, tmp_path, chain, options, says):
    bad = tmp_path / "bad.json"
    bad.write_text('{"roller": {"minVelocity": 300}}')
    if "presets" in options:
        options = {"presets": [str(bad)]}
        says = says.replace("BAD", str(bad))
    with pytest.raises(zorp.UsageError) as raised:
        zorp.convert(example, chain, **options)
    message = str(raised.value)
    assert message.startswith(says), message
    assert "--" not in message and "preset text" not in message, message


def test_usage_is_refused_before_the_song_is_read():
    with pytest.raises(zorp.UsageError):
        zorp.convert(b"not a song", "quantizer", settings={"quantizer.startGrid": 99})


def test_a_damaged_song_is_repaired_and_says_so():
    result = zorp.convert(DAMAGED, "quantizer")
    assert result.repairs and any("track" in repair for repair in result.repairs)


def test_convert_file_writes_what_convert_returns(example, tmp_path):
    (tmp_path / "in.mid").write_bytes(example)
    result = zorp.convert_file(tmp_path / "in.mid", tmp_path / "out.mid", CHAIN, settings=SETTINGS, seed=9)
    assert (tmp_path / "out.mid").read_bytes() == result.data == \
        zorp.convert(example, CHAIN, settings=SETTINGS, seed=9).data


def test_track_reports_hold_their_fields_alone(example):
    for track in zorp.convert(example, CHAIN, settings=SETTINGS, seed=9).tracks:
        assert list(vars(track)) == [field.name for field in dataclasses.fields(zorp.TrackReport)]
        assert isinstance(track.channels, tuple) and track == dataclasses.replace(track)
        with pytest.raises(dataclasses.FrozenInstanceError):
            track.moved = 0


def test_convert_file_leaves_nothing_after_an_error(tmp_path):
    (tmp_path / "bad.mid").write_bytes(b"MThd\0\0\0\6")
    (tmp_path / "kept.mid").write_bytes(b"as it was")
    with pytest.raises(zorp.DataError, match="bad.mid"):
        zorp.convert_file(tmp_path / "bad.mid", tmp_path / "kept.mid", "quantizer")
    with pytest.raises(zorp.DataError, match="missing.mid"):
        zorp.convert_file(tmp_path / "missing.mid", tmp_path / "new.mid", "quantizer")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["bad.mid", "kept.mid"]
    assert (tmp_path / "kept.mid").read_bytes() == b"as it was"


def test_convert_file_keeps_links_and_permissions(example, tmp_path):
    (tmp_path / "in.mid").write_bytes(example)
    target = tmp_path / "target.mid"
    target.write_bytes(b"old")
    target.chmod(0o640)
    (tmp_path / "link.mid").symlink_to(target)
    zorp.convert_file(tmp_path / "in.mid", tmp_path / "link.mid", "quantizer")
    assert (tmp_path / "link.mid").is_symlink()
    assert target.read_bytes() == zorp.convert(example, "quantizer").data
    assert stat.S_IMODE(target.stat().st_mode) == 0o640


def test_convert_file_replaces_its_input_only_when_told(example, tmp_path):
    song = tmp_path / "song.mid"
    song.write_bytes(example)
    with pytest.raises(zorp.UsageError, match="overwrite"):
        zorp.convert_file(song, song, "quantizer")
    assert song.read_bytes() == example
    zorp.convert_file(song, song, "quantizer", overwrite=True)
    assert song.read_bytes() == zorp.convert(example, "quantizer").data


def test_load_preset_names_the_file_and_the_fault(tmp_path):
    bad = tmp_path / "bad.json"
    bad.write_text('{"quantizer": {"startGrid": 40}}')
    with pytest.raises(zorp.UsageError, match=r"bad\.json.*startGrid"):
        zorp.load_preset(bad)
    with pytest.raises(zorp.UsageError, match="missing.json"):
        zorp.load_preset(tmp_path / "missing.json")


def fnv1a(seed: int, path: str) -> int:
    value = 2166136261
    for byte in seed.to_bytes(4, "little") + path.encode():
        value = (value ^ byte) * 16777619 % 2**32
    return value


@pytest.mark.parametrize("seed, path", [(0, "a.mid"), (7, "folder/sub/song.MID"), (4294967295, "ü.mid")])
def test_file_seed_is_fnv1a_over_seed_and_relative_path(seed, path):
    assert zorp.file_seed(seed, path) == fnv1a(seed, path)


def test_converter_help_is_the_tools(tmp_path):
    assert zorp.converter_help("roller").rstrip("\n") == tool("help", "roller").stdout.rstrip("\n")
    with pytest.raises(zorp.UsageError, match="quantizer"):
        zorp.converter_help("rolller")


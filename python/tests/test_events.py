"""zorp.events against `zorp dump`: the same records, field by field."""

import re

import numpy as np
import pytest

import zorp
from conftest import EXAMPLE, tool

# A dump line ("  50 note 74 vel 95 len 31 ch=2 st=0"; no ch= for channel
# 0) as (time, kind, channel from 1, number, value, length, stage).
DUMP_LINES = [
    (r"note (\d+) vel (\d+) len (\d+)(?: ch=(\d+))? st=(\d+)",
     lambda m: ("note", int(m[4] or 0) + 1, int(m[1]), int(m[2]), int(m[3]), int(m[5]))),
    (r"cc (\d+) (\d+)(?: ch=(\d+))?$", lambda m: ("controller", int(m[3] or 0) + 1, int(m[1]), int(m[2]), 0, 0)),
    (r"bend (\d+)(?: ch=(\d+))?$", lambda m: ("pitchbend", int(m[2] or 0) + 1, 0, int(m[1]), 0, 0)),
    (r"tempo (\d+) ", lambda m: ("tempo", 0, 0, int(m[1]), 0, 0)),
    (r"phrase$", lambda m: ("phrase", 0, 0, 0, 0, 0)),
    (r"end$", lambda m: ("end", 0, 0, 0, 0, 0)),
    (r"(carried|raw) ", lambda m: ("other", 0, 0, 0, 0, 0)),
]


def dumped_tracks(path) -> list[list[tuple]]:
    tracks = []
    for line in tool("dump", path).stdout.splitlines():
        if line.startswith("track "):
            assert "channel" not in line, "a track of several channels is dumped a channel at a time"
            tracks.append([])
        elif line.startswith("  "):
            time, text = line.split(maxsplit=1)
            for pattern, fields in DUMP_LINES:
                match = re.match(pattern, text)
                if match:
                    tracks[-1].append((int(time), *fields(match)))
                    break
            else:
                pytest.fail(f"a dump line of no known kind: {line!r}")
    return tracks


# What the dump and events() both show as they are; the dump shows a tempo
# in every track in beats per minute, and every event no converter reads as
# one carried record, where events() types them.
SHOWN_ALIKE = ("note", "controller", "pitchbend", "phrase", "end")
TYPED = ("program", "meter", "key", "aftertouch", "polytouch", "other")


@pytest.mark.parametrize("chain", [None, "phraser"])
def test_events_are_the_records_the_dump_shows(example, tmp_path, chain):
    path = EXAMPLE
    if chain:  # the phrase converter's markers come back as phrase rows
        path = tmp_path / "phrased.mid"
        path.write_bytes(zorp.convert(example, chain, seed=1).data)
    tracks = zorp.events(path.read_bytes())
    dumped = dumped_tracks(path)
    assert not chain or any(row[1] == "phrase" for track in dumped for row in track)
    assert len(tracks) == len(dumped) == 4
    assert all(track.dtype == zorp.EVENT_DTYPE for track in tracks)
    tempo_rows = [row for track in tracks for row in track.tolist() if row[1] == "tempo"]
    assert len(tempo_rows) == 1, "a tempo once, in the track that holds it"
    for track, dump in zip(tracks, dumped):
        rows = [tuple(row) for row in track.tolist()]
        assert sorted(r for r in rows if r[1] in SHOWN_ALIKE) == sorted(r for r in dump if r[1] in SHOWN_ALIKE)
        assert sum(r[1] in TYPED for r in rows) == sum(r[1] == "other" for r in dump)
        assert [r[0] for r in rows] == sorted(r[0] for r in rows)
        for (time, _, _, _, micros, _, _) in tempo_rows:
            assert (time, "tempo", 0, 0, round(60e6 / micros), 0, 0) in dump


def test_events_select_as_numpy_arrays(example):
    notes = [track[track["kind"] == "note"] for track in zorp.events(example)]
    assert sum(len(n) for n in notes) == sum(t.notes for t in zorp.convert(example, "smoother").tracks)
    assert all(np.all(np.diff(n["time"]) >= 0) for n in notes)


@pytest.mark.parametrize("data, error", [(b"MThd\0\0\0\6\0\1", zorp.DataError),
                                         (EXAMPLE.read_bytes()[:-3], None), ("example.mid", zorp.UsageError)])
def test_events_of_damaged_and_wrong_input(data, error):
    if error is None:
        assert len(zorp.events(data)) == 4
        with pytest.raises(zorp.DataError):
            zorp.events(data, strict=True)
    else:
        with pytest.raises(error):
            zorp.events(data)

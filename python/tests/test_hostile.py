"""Odd arguments to every entry point: each call returns or raises
zorp.Error, never anything else, and the interpreter survives. Randomized
with a fixed seed, so a failure repeats."""

import random

import numpy as np
import pytest

import zorp
from conftest import EXAMPLE

SONG = EXAMPLE.read_bytes()


def looped_list():
    items = [1]
    items.append(items)
    return items


def looped_dict():
    settings = {"quantizer": {}}
    settings["quantizer"]["startGrid"] = settings
    return settings


ODD_VALUES = [None, True, 0, -1, 7, 2**31, 2**64, 10**400, 1.5, -0.0, float("nan"), float("inf"), "", "x", "7",
              "1-9,11-16", "all", "quantizer", "quantizer,,roller", ",", "\0", "é", "3/4", b"bytes", bytearray(3),
              [], [1, "2-3"], [None], (5,), {}, {"a": 1}, {1: 2}, object(), looped_list(), looped_dict(),
              np.int16(8), np.float32(0.5), np.array([1, 2]), np.uint64(2**63), range(3), {3}]
SETTING_NAMES = ["quantizer.startGrid", "quantizer", "roller.rollKeys[6]", "roller.rollKeys[99]",
                 "articulator.scale.velocity", "articulator.scale.velocity.amount", "articulator.base",
                 "smoother.channels", "phraser.timeSig", "quantizer.controller", "doubler.resolution", "convert",
                 "description", "quantizer.", ".startGrid", "quantizer.startGrid=3", "nothing"]
CHAINS = ["quantizer", "quantizer,roller,doubler,phraser,articulator,smoother", ["roller", "smoother"], None]


def damaged(rng: random.Random) -> bytes:
    data = bytearray(SONG)
    for _ in range(rng.randint(1, 8)):
        data[rng.randrange(len(data))] = rng.randrange(256)
    return bytes(data[:rng.randint(0, len(data))] if rng.random() < 0.3 else data)


def odd_settings(rng: random.Random):
    if rng.random() < 0.1:
        return rng.choice(ODD_VALUES)
    return {rng.choice(SETTING_NAMES + ODD_VALUES[12:20]): rng.choice(ODD_VALUES) for _ in range(rng.randint(1, 3))}


def odd_call(rng: random.Random):
    choice = rng.randrange(6)
    draw = rng.random()
    data = damaged(rng) if draw < 0.5 else SONG if draw < 0.8 else rng.choice(ODD_VALUES)
    if choice == 0:
        options = {name: rng.choice(ODD_VALUES) for name in ("seed", "tracks", "channels", "strict", "settings")
                   if rng.random() < 0.2}
        chain = rng.choice(CHAINS if rng.random() < 0.8 else ODD_VALUES)
        return zorp.convert, (data, chain), options
    if choice == 1:
        return zorp.events, (data,), {"strict": rng.choice([False, True, None, 1])}
    if choice == 2:
        return zorp.file_seed, (rng.choice(ODD_VALUES), rng.choice(ODD_VALUES)), {}
    if choice == 3:
        return zorp.converter_help, (rng.choice(ODD_VALUES),), {}
    if choice == 4:
        return zorp.load_preset, (rng.choice(["/nonexistent.json", "/dev/null", EXAMPLE, *ODD_VALUES[:4]]),), {}
    return zorp.convert, (SONG, "quantizer,roller"), {"settings": odd_settings(rng), "seed": 1}


@pytest.mark.parametrize("seed", range(4))
def test_odd_arguments_raise_zorp_errors_only(seed):
    rng = random.Random(seed)
    outcomes = set()
    for _ in range(500):
        function, args, kwargs = odd_call(rng)
        try:
            function(*args, **kwargs)
            outcomes.add("returned")
        except zorp.Error as error:
            assert str(error), f"{function.__name__}{args!r:.200} {kwargs!r:.200}: an empty message"
            outcomes.add(type(error).__name__)
        except Exception as error:
            pytest.fail(f"{function.__name__}(*{args!r:.300}, **{kwargs!r:.300}) raised {error!r}")
    assert outcomes == {"returned", "UsageError", "DataError"}

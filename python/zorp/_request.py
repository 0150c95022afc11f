"""A conversion request from Python arguments, every type checked here so
that the engine only ever sees the values it expects.

Settings dicts become a JSON preset: the engine then checks names, types and
ranges with its own messages, and both the nested form
{"quantizer": {"startGrid": 8}} and the flat {"quantizer.startGrid": 8}
(and a preset as load_preset returns it) mean the same."""

from __future__ import annotations

import json
import math
import numbers
import os
from collections.abc import Iterable, Mapping
from typing import Any, Union

import numpy as np

from . import _zorp
from ._errors import UsageError, raise_for

Chain = Union[str, Iterable[str], None]
Tracks = Union[int, Iterable[int], None]
Channels = Union[int, str, Iterable[Union[int, str]], None]

MOST_NESTING = 64  # as deep as the engine reads a preset

# Installed from a wheel, the plug-ins lie beside the package, a folder the
# engine does not look in unless told (it looks beside the build tree's or
# the installed libzorp).
PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__))
PLUGIN_DIRECTORIES = [PACKAGE_DIR] if any(os.path.isfile(os.path.join(PACKAGE_DIR, name + ".so"))
                                          for name in _zorp.converter_names()) else []


def type_name(value: Any) -> str:
    return type(value).__name__


def flag(name: str, value: Any) -> bool:
    # NumPy's bool is no bool subclass; a number standing for one is refused.
    if not isinstance(value, (bool, np.bool_)):
        raise UsageError(f"{name}: expected True or False, not {value!r}")
    return bool(value)


def seed_value(seed: Any) -> int | None:
    if seed is None:
        return None
    if isinstance(seed, bool) or not isinstance(seed, numbers.Integral) or not 0 <= seed <= 0xFFFFFFFF:
        raise UsageError(f"seed: expected a whole number from 0 to 4294967295, not {seed!r}")
    return int(seed)


def names(chain: Chain) -> list[str]:
    """The converter names of "a,b" or ["a", "b"]; None: none (a preset names them)."""
    if chain is None:
        return []
    items = [chain] if isinstance(chain, str) else chain
    if isinstance(items, (bytes, Mapping)) or not isinstance(items, Iterable):
        raise UsageError(f"chain: expected converter names like 'quantizer,roller' or a list, not {chain!r}")
    items = list(items)
    for item in items:
        if not isinstance(item, str):
            raise UsageError(f"chain: expected converter names, not {item!r}")
    return [name.strip() for item in items for name in item.split(",") if name.strip()]


def track_indexes(tracks: Tracks) -> list[int]:
    """0-based indexes of tracks counted from 1, as the tool counts them."""
    if tracks is None:
        return []
    items = [tracks] if isinstance(tracks, numbers.Integral) else tracks
    if isinstance(items, (str, bytes, Mapping)) or not isinstance(items, Iterable):
        raise UsageError(f"tracks: expected a track number or a list of them, counted from 1, not {tracks!r}")
    indexes = []
    for track in items:
        if isinstance(track, bool) or not isinstance(track, numbers.Integral) or not 1 <= track <= 0xFFFF:
            raise UsageError(f"tracks: expected track numbers from 1 to 65535, not {track!r}")
        indexes.append(int(track) - 1)
    return indexes


def channel_text(channels: Channels) -> str | None:
    """Channels as the engine reads them: "10", "1-9,11-16", "all"."""
    if channels is None:
        return None
    items = [channels] if isinstance(channels, (str, numbers.Integral)) else channels
    if isinstance(items, (bytes, Mapping)) or not isinstance(items, Iterable):
        raise UsageError(f"channels: expected 10, '1-9,11-16' or a list of channels, not {channels!r}")
    parts = []
    for item in items:
        if isinstance(item, bool) or not isinstance(item, (str, numbers.Integral)):
            raise UsageError(f"channels: expected channel numbers or ranges like '1-9', not {item!r}")
        parts.append(str(int(item)) if isinstance(item, numbers.Integral) else item)
    return ",".join(parts)


def plain(value: Any, label: str, depth: int = 0) -> Any:
    """`value` as JSON can hold it: numbers, text, True/False, lists, dicts."""
    if depth > MOST_NESTING:
        raise UsageError(f"settings: {label}: nested deeper than {MOST_NESTING} levels")
    if isinstance(value, np.ndarray):  # an array field's values, or a number
        return plain(value.tolist(), label, depth)
    if isinstance(value, (bool, np.bool_)):
        return bool(value)
    if isinstance(value, str):
        return value
    if isinstance(value, numbers.Integral):
        return int(value)
    if isinstance(value, numbers.Real):
        number = float(value)
        if not math.isfinite(number):
            raise UsageError(f"settings: {label}: expected a number, not {value!r}")
        return number
    if isinstance(value, Mapping):
        for key in value:
            if not isinstance(key, str):
                raise UsageError(f"settings: {label}: expected names of settings, not {key!r}")
        return {key: plain(item, f"{label}.{key}", depth + 1) for key, item in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(item, label, depth + 1) for item in value]
    raise UsageError(f"settings: {label}: expected a number, text, True/False or a list, not {type_name(value)}")


def preset_text(settings: Mapping[str, Any] | None, chain: list[str]) -> str | None:
    """The settings as one JSON preset; refuses settings of a converter that
    is not in an explicit chain (a preset would pass them over)."""
    if settings is None:
        return None
    if not isinstance(settings, Mapping):
        raise UsageError(f"settings: expected a dict like {{'quantizer': {{'startGrid': 8}}}}, not {settings!r}")
    preset: dict[str, Any] = {}
    for key, value in settings.items():
        if not isinstance(key, str) or not key:
            raise UsageError(f"settings: expected 'CONVERTER' or 'CONVERTER.FIELD' as a key, not {key!r}")
        converter, dot, field = key.partition(".")
        value = plain(value, key)
        if dot:
            value = {field: value}
        if isinstance(value, dict) and isinstance(preset.get(converter), dict):
            preset[converter].update(value)
        else:
            preset[converter] = value
    known = set(_zorp.converter_names())
    for converter in preset:
        if chain and converter in known and converter not in chain:
            raise UsageError(f"settings: {converter} is not in the chain ({', '.join(chain)})")
    return json.dumps(preset)


def path_bytes(path: Any, what: str) -> bytes:
    """A path as the file system names it (any bytes, not only UTF-8)."""
    try:
        encoded = os.fsencode(path)
    except TypeError:
        raise UsageError(f"{what}: expected a path, not {path!r}") from None
    # The engine takes paths as C strings, which would end at the NUL: another file.
    if b"\0" in encoded:
        raise UsageError(f"{what}: a path cannot hold a NUL character: {path!r}")
    return encoded


def build(chain: Chain, *, settings: Mapping[str, Any] | None = None, presets: Iterable[Any] | None = None,
          seed: int | None = None, tracks: Tracks = None, channels: Channels = None,
          whole_tracks: bool = False, single_meter: bool = False, clamp_lengths: bool = False,
          clamp_tempo: bool = False) -> _zorp.Request:
    """The engine's request; raises UsageError for any argument of the wrong
    type, and for what the engine refuses before a song is read."""
    request = _zorp.Request()
    request.plugin_directories = PLUGIN_DIRECTORIES
    request.chain.converters = names(chain)
    if presets is not None:
        if isinstance(presets, (str, bytes, os.PathLike)):
            presets = [presets]
        request.chain.preset_files = [path_bytes(p, "presets") for p in presets]
    text = preset_text(settings, request.chain.converters)
    if text is not None:
        request.chain.preset_texts = [text]
    request.seed = seed_value(seed)
    request.tracks = track_indexes(tracks)
    request.channels = channel_text(channels)
    request.whole_tracks = flag("whole_tracks", whole_tracks)
    request.single_meter = flag("single_meter", single_meter)
    request.clamp_lengths = flag("clamp_lengths", clamp_lengths)
    request.clamp_tempo = flag("clamp_tempo", clamp_tempo)
    raise_for(_zorp.check_request(request), settings=settings)
    return request

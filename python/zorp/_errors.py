"""The errors the package raises, and raising them from the engine's error
dicts, worded in the package's own terms: what is at fault named as the
argument that gave it (channels='17', settings={'quantizer.startGrid': 12}),
from the data the engine hands with its message."""

from __future__ import annotations

from collections.abc import Mapping
from typing import Any


class Error(ValueError):
    """Any refusal by zorp; its message says what is wrong and which argument."""


class DataError(Error):
    """A song that cannot be read or written, a value a record cannot hold,
    a converter that failed."""


class UsageError(Error):
    """An unknown converter, field or option, a value out of range, an
    argument of the wrong type."""


# The engine's request options by their keyword arguments.
OPTION_ARGUMENTS = {"channels": "channels", "maxGrowth": "max_growth", "converters": "chain"}

_MISSING = object()


def given_setting(settings: Any, converter: str, field: str) -> Any:
    """The value `settings` gave converter.field, flat or nested; _MISSING
    when it cannot be found there."""
    if not isinstance(settings, Mapping):
        return _MISSING
    flat = f"{converter}.{field}" if field else converter
    if flat in settings:
        return settings[flat]
    value = settings.get(converter, _MISSING)
    for part in field.split(".") if field else []:
        if not isinstance(value, Mapping) or part not in value:
            return _MISSING
        value = value[part]
    return value


def setting_words(error: Mapping[str, Any], settings: Any) -> str:
    """settings={'quantizer.startGrid': 12}: what is wrong."""
    converter, field, reason = error["converter"], error["field"], error["reason"]
    if not converter:
        return f"settings: {reason}"
    key = f"{converter}.{field}" if field else converter
    value = given_setting(settings, converter, field)
    shown = repr(error["value"]) if value is _MISSING else repr(value)
    return f"settings={{{key!r}: {shown}}}: {reason}"


def message_of(error: Mapping[str, Any], settings: Any = None, presets_argument: str = "presets") -> str:
    """The error in the package's words. `settings` is the settings
    argument (the engine's preset text 0), `presets_argument` the name of
    the argument that gave the preset files."""
    reason = error.get("reason", "")
    if not reason:
        return error["message"]
    option = error.get("option", "")
    if option in OPTION_ARGUMENTS and error.get("value"):
        return f"{OPTION_ARGUMENTS[option]}={error['value']!r}: {reason}"
    if option in OPTION_ARGUMENTS:
        return f"{OPTION_ARGUMENTS[option]}: {reason}"
    if option == "tracks":
        return f"tracks: {reason}"
    if error.get("preset_text") == 0:
        return setting_words(error, settings)
    if error.get("preset_file"):
        where = f"{error['converter']}.{error['field']}: " if error.get("field") else ""
        return f"{presets_argument}={error['preset_file']!r}: {where}{reason}"
    return error["message"]


def raise_for(error: Mapping[str, Any], about: str | None = None, settings: Any = None,
              presets_argument: str = "presets") -> None:
    """Raises the error of an engine error dict, if there is one; `about`
    (a file's name) goes before the message."""
    kind = error["kind"]
    if not kind:
        return
    message = message_of(error, settings, presets_argument)
    text = f"{about}: {message}" if about else message
    raise UsageError(text) if kind == "usage" else DataError(text)

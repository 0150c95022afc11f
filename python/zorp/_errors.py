"""The errors the package raises, and raising them from the engine's pairs."""

from __future__ import annotations


class Error(ValueError):
    """Any refusal by zorp; its message is the engine's."""


class DataError(Error):
    """A song that cannot be read or written, a value a record cannot hold,
    a converter that failed."""


class UsageError(Error):
    """An unknown converter, field or option, a value out of range, an
    argument of the wrong type."""


def raise_for(error: tuple[str, str], about: str | None = None) -> None:
    """Raises the error of an engine (kind, message) pair, if there is one;
    `about` (a file's name) goes before the message."""
    kind, message = error
    if not kind:
        return
    text = f"{about}: {message}" if about else message
    raise UsageError(text) if kind == "usage" else DataError(text)

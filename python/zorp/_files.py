"""Reading songs and writing results as the tool does: inputs of bounded
size, outputs staged in a temporary file beside them and renamed into place,
so that a failed or interrupted write leaves nothing half-written."""

from __future__ import annotations

import os
import secrets
import stat

from ._errors import DataError, UsageError

MOST_INPUT = 1 << 30  # the tool's default --max-input


def read_song(path: str | os.PathLike) -> bytes:
    """The bytes of the file at `path`; refuses one larger than 1 GiB (or a
    stream that runs past it) without reading it all."""
    parts, total = [], 0
    try:
        with open(path, "rb") as file:
            # A read allocates what it asks for: a regular file's size (and a
            # byte to see it end), a stream's in steps.
            step = max(os.fstat(file.fileno()).st_size + 1, 1 << 16)
            while total <= MOST_INPUT and (part := file.read(min(step, MOST_INPUT + 1 - total))):
                parts.append(part)
                total += len(part)
    except OSError as error:
        raise DataError(f"cannot read {os.fsdecode(path)}: {error.strerror}") from None
    if total > MOST_INPUT:
        raise DataError(f"{os.fsdecode(path)}: larger than {MOST_INPUT} bytes")
    return b"".join(parts)


def write_atomic(path: str | os.PathLike, data: bytes, *, replace: bool = True) -> None:
    """Writes `data` to `path` through a temporary file renamed over it. A
    symbolic link stays a link to the file replaced, a replaced file keeps its
    permissions (a new one gets them from the umask), a device or FIFO is
    written directly. Without `replace`, an existing file is refused
    (UsageError), even one made while this was writing."""
    shown = os.fsdecode(path)
    target = path
    try:
        try:
            existing = os.lstat(target)
            if stat.S_ISLNK(existing.st_mode):
                target = os.path.realpath(path)
                existing = os.stat(target)
        except FileNotFoundError:
            existing = None
        if existing and not replace:
            raise UsageError(f"{shown} exists; pass overwrite=True to replace it")
        if existing and not stat.S_ISREG(existing.st_mode):
            with open(target, "wb") as file:
                file.write(data)
            return
        folder, name = os.path.split(target)
        staged = os.path.join(folder, f".{name}.{secrets.token_hex(4)}.tmp")
        descriptor = os.open(staged, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o666)
        try:
            with os.fdopen(descriptor, "wb") as file:
                file.write(data)
            if existing:
                os.chmod(staged, stat.S_IMODE(existing.st_mode))
            if replace:
                os.replace(staged, target)
            else:
                os.link(staged, target)  # fails if the file appeared meanwhile
                os.unlink(staged)
        except BaseException:
            try:
                os.unlink(staged)
            except FileNotFoundError:
                pass
            raise
    except FileExistsError:
        raise UsageError(f"{shown} exists; pass overwrite=True to replace it") from None
    except OSError as error:
        raise DataError(f"cannot write {shown}: {error.strerror}") from None

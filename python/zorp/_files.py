"""Reading songs and writing results as the tool does: inputs of bounded
size, outputs staged in a temporary file beside them and renamed into place,
so that a failed or interrupted write leaves nothing half-written."""

from __future__ import annotations

import ctypes
import errno
import functools
import os
import secrets
import stat

from ._errors import DataError, UsageError

MOST_INPUT = 1 << 30  # the tool's default --max-input
AT_FDCWD, AT_SYMLINK_FOLLOW = -100, 0x400  # from fcntl.h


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


class OutputExists(UsageError):
    """The output is there already and was not to be replaced."""


def write_atomic(path: str | os.PathLike, data: bytes, *, replace: bool = True,
                 staging: str | None = None) -> None:
    """Writes `data` to `path` through a temporary file renamed over it. A
    symbolic link stays a link to the file replaced, a replaced file keeps its
    permissions (a new one gets them from the umask), a device or FIFO is
    written directly. Without `replace`, an existing file is refused
    (OutputExists), even one made while this was writing.

    The temporary file has no name where the file system allows (O_TMPFILE,
    linked into place whole), so a process killed meanwhile leaves nothing
    behind; elsewhere (NFS) it is named in `staging`, a folder that whoever
    made it clears, or else beside `path`."""
    shown = os.fsdecode(path)
    target = os.fsdecode(path)
    try:
        try:
            existing = os.lstat(target)
            if stat.S_ISLNK(existing.st_mode):
                target = os.path.realpath(target)
                existing = os.stat(target)
        except FileNotFoundError:
            existing = None
        if existing and not replace:
            raise OutputExists(f"{shown} exists; pass overwrite=True to replace it")
        if existing and not stat.S_ISREG(existing.st_mode):
            with open(target, "wb") as file:
                file.write(data)
            return
        folder = os.path.dirname(target) or "."
        descriptor, staged = _open_temporary(folder, os.path.basename(target), staging)
        try:
            with os.fdopen(descriptor, "wb", closefd=False) as file:
                file.write(data)
            if existing:
                os.fchmod(descriptor, stat.S_IMODE(existing.st_mode))
            if staged is None and not replace:
                # Appears whole under its name, or not at all if the name is taken meanwhile.
                _link_open_file(descriptor, target)
                return
            if staged is None:
                staged = _free_name(staging if _same_device(staging, folder) else folder, os.path.basename(target))
                _link_open_file(descriptor, staged)
            if replace:
                os.replace(staged, target)
            else:
                os.link(staged, target)  # fails if the file appeared meanwhile
                os.unlink(staged)
            staged = None
        finally:
            os.close(descriptor)
            if staged is not None:
                try:
                    os.unlink(staged)
                except FileNotFoundError:
                    pass
    except FileExistsError:
        raise OutputExists(f"{shown} exists; pass overwrite=True to replace it") from None
    except OSError as error:
        raise DataError(f"cannot write {shown}: {error.strerror}") from None


def _open_temporary(folder: str, name: str, staging: str | None) -> tuple[int, str | None]:
    """A file open for writing on `folder`'s file system, and its name (None:
    it has none yet)."""
    try:
        if not os.path.isdir("/proc/self/fd"):  # which links such a file into place
            raise OSError(errno.EOPNOTSUPP, "no /proc")
        return os.open(folder, os.O_TMPFILE | os.O_WRONLY | os.O_CLOEXEC, 0o666), None
    except (OSError, AttributeError) as error:
        # O_TMPFILE unknown to the file system (NFS, older kernels): a named file.
        if isinstance(error, OSError) and error.errno not in (errno.EOPNOTSUPP, errno.EISDIR, errno.EINVAL):
            raise
    staged = _free_name(staging if _same_device(staging, folder) else folder, name)
    return os.open(staged, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o666), staged


def _link_open_file(descriptor: int, path: str) -> None:
    """Gives the open file a name: linkat() following /proc's link to it
    (os.link calls link(), which would link the /proc entry itself)."""
    name = f"/proc/self/fd/{descriptor}".encode()
    if _libc().linkat(AT_FDCWD, name, AT_FDCWD, os.fsencode(path), AT_SYMLINK_FOLLOW) != 0:
        code = ctypes.get_errno()
        raise OSError(code, os.strerror(code), path)


@functools.cache
def _libc() -> ctypes.CDLL:
    return ctypes.CDLL(None, use_errno=True)


def _free_name(folder: str, name: str) -> str:
    return os.path.join(folder, f".{name}.{secrets.token_hex(4)}.tmp")


def _same_device(staging: str | None, folder: str) -> bool:
    """Whether a rename from `staging` reaches `folder`."""
    try:
        return staging is not None and os.stat(staging).st_dev == os.stat(folder).st_dev
    except OSError:
        return False

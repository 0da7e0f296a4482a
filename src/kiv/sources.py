"""Where the commands' input comes from and where their output goes: model files found in
folders, standard input, JSON files, workspaces loaded from the command's paths, and files
written atomically."""

from __future__ import annotations

import json
import os
import stat
import sys
import tempfile
from collections.abc import Iterator, Sequence
from typing import Any

from kiv_dsl import Workspace

from kiv.errors import InputError
from kiv.output import status, write_text

MODEL_SUFFIX = ".kiv"
STDIN = "-"


def _byte_order(path: str) -> bytes:
    return os.fsencode(path)


def walk_models(folder: str, skip: frozenset[str] = frozenset()) -> Iterator[tuple[str, bool]]:
    """The *.kiv files below `folder` as (path, True), in no particular order, and each
    folder that could not be read as (path, False). Folders whose name starts with "." are
    skipped, and so are the folders in `skip` (normalized paths); each real folder is
    entered once (symbolic links may loop)."""
    seen: set[tuple[int, int]] = set()
    pending = [folder]
    while pending:
        current = pending.pop()
        try:
            info = os.stat(current)
            if (info.st_dev, info.st_ino) in seen:
                continue
            seen.add((info.st_dev, info.st_ino))
            entries = list(os.scandir(current))
        except OSError:
            yield current, False
            continue
        for entry in entries:
            try:
                is_folder = entry.is_dir()
            except OSError:
                is_folder = False
            if is_folder:
                if not entry.name.startswith(".") and (not skip or os.path.normpath(entry.path) not in skip):
                    pending.append(entry.path)
            elif entry.name.endswith(MODEL_SUFFIX):
                yield entry.path, True


def _walk_models(folder: str) -> list[str]:
    """Every *.kiv file below `folder`, and the folders that could not be read (reported
    when they are read), in byte order."""
    return sorted((path for path, _ in walk_models(folder)), key=_byte_order)


def model_files(paths: Sequence[str]) -> list[str]:
    """The files named, and the *.kiv files of the folders named, each once."""
    files: list[str] = []
    seen: set[str] = set()
    for path in paths:
        for file in _walk_models(path) if os.path.isdir(path) else [path]:
            if file not in seen:
                seen.add(file)
                files.append(file)
    return files


def read_bytes(path: str) -> bytes:
    if path == STDIN:
        return sys.stdin.buffer.read()
    with open(path, "rb") as file:
        return file.read()


def describe_os_error(error: OSError) -> str:
    return error.strerror or str(error)


def read_text(path: str, what: str = "file") -> str:
    """A whole UTF-8 file (or standard input for "-"); InputError when it cannot be read."""
    name = "standard input" if path == STDIN else f"'{path}'"
    try:
        data = read_bytes(path)
    except IsADirectoryError:
        raise InputError(f"{name} is a folder, not a {what}") from None
    except OSError as error:
        raise InputError(f"cannot read {name}: {describe_os_error(error)}") from None
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as error:
        raise InputError(f"{name} is not valid UTF-8 (byte {error.start})") from None


def read_json_text(path: str, what: str) -> str:
    """A JSON file's text, checked to parse, so that a broken file is an input error that
    names the file and the place rather than a finding of the operation it feeds."""
    text = read_text(path, what)
    try:
        json.loads(text)
    except json.JSONDecodeError as error:
        name = "standard input" if path == STDIN else f"'{path}'"
        raise InputError(f"{name} is not valid JSON: {error.msg} at line {error.lineno}, column {error.colno}") \
            from None
    except RecursionError:
        pass  # deeper than Python's own reader goes; the core judges it
    return text


def write_atomic(path: str, data: bytes) -> None:
    """Replace `path` by `data` through a temporary file in the same folder, keeping the
    file's mode (and owner, where allowed); a symbolic link is kept and its target written.
    Readers see the old or the new content, never a mix; an interrupted write leaves the
    file as it was."""
    target = os.path.realpath(path)
    folder = os.path.dirname(target)
    try:
        info: os.stat_result | None = os.stat(target)
    except FileNotFoundError:
        info = None
    handle, temporary = tempfile.mkstemp(prefix=f".{os.path.basename(target)}.", suffix=".tmp", dir=folder)
    try:
        with os.fdopen(handle, "wb") as file:
            file.write(data)
        if info is not None:
            os.chmod(temporary, stat.S_IMODE(info.st_mode))
            if hasattr(os, "chown") and (info.st_uid, info.st_gid) != (os.getuid(), os.getgid()):
                try:
                    os.chown(temporary, info.st_uid, info.st_gid)
                except OSError:
                    pass
        else:
            mask = os.umask(0)
            os.umask(mask)
            os.chmod(temporary, 0o666 & ~mask)
        os.replace(temporary, target)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise


def write_output(text: str, output: str | None) -> None:
    """A command's document: to standard output, or atomically to the file `output`."""
    if output is None or output == STDIN:
        write_text(sys.stdout, text)
        return
    try:
        write_atomic(output, text.encode("utf-8"))
    except OSError as error:
        raise InputError(f"cannot write '{output}': {describe_os_error(error)}") from None


# ---- Workspaces ----------------------------------------------------------------------------

def default_jobs() -> int:
    """One job per processor this process may run on."""
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


UNREADABLE_CODES = frozenset({"io_error", "invalid_utf8"})


def load_workspace(paths: Sequence[str], registry: str | None = None, stdin_name: str = "<stdin>",
                   jobs: int | None = None) -> Any:
    """The workspace of the command's paths ("." when none; "-" is standard input, named
    `stdin_name`), its files read and parsed on `jobs` threads (None: one per processor).
    InputError when the paths hold no model at all."""
    on_disk = [path for path in paths if path != STDIN] or ([] if paths else ["."])
    text = read_text(STDIN) if STDIN in paths else None
    with status(f"Loading {', '.join(on_disk) or stdin_name}"):
        if on_disk or registry is not None:
            workspace = Workspace.load(on_disk, registry=registry, jobs=jobs)
            if text is not None:
                workspace = workspace.with_sources({stdin_name: text})
        else:
            workspace = Workspace.from_sources({stdin_name: text or ""}, root=os.getcwd(), jobs=jobs)
    if not workspace.files and not workspace.diagnostics:
        raise InputError(f"no model files (*{MODEL_SUFFIX}) in {', '.join(repr(p) for p in on_disk)}")
    return workspace

"""Writing the site's folder as a whole: every file goes into a new folder beside the
target, which then takes the target's place, so a failed or interrupted run leaves the
previous site as it was. A folder that holds something other than a site written by
`kiv docs` is never replaced."""

from __future__ import annotations

import os
import shutil
import tempfile

from kiv.site.html import GENERATOR

MARKER = f'<meta name="generator" content="{GENERATOR} '


class SiteFolderError(Exception):
    pass


def is_replaceable(folder: str) -> bool:
    """An empty folder, or one whose index page was written by kiv docs."""
    try:
        entries = os.listdir(folder)
    except OSError as error:
        raise SiteFolderError(f"cannot read '{folder}': {error.strerror or error}") from None
    if not entries:
        return True
    try:
        with open(os.path.join(folder, "index.html"), encoding="utf-8", errors="replace") as index:
            return MARKER in index.read(4096)
    except OSError:
        return False


def write_site(folder: str, files: dict[str, bytes]) -> None:
    """Replaces `folder` by a folder holding `files` (name -> content; names are plain file
    names, no folders)."""
    target = os.path.abspath(folder)
    if os.path.lexists(target) and not os.path.isdir(target):
        raise SiteFolderError(f"'{folder}' exists and is not a folder")
    if os.path.isdir(target) and not is_replaceable(target):
        raise SiteFolderError(f"'{folder}' is not empty and does not hold a site written by kiv docs; choose a new "
                              "or empty folder")
    parent = os.path.dirname(target)
    try:
        os.makedirs(parent, exist_ok=True)
        staging = tempfile.mkdtemp(prefix=f".{os.path.basename(target)}.", suffix=".tmp", dir=parent)
    except OSError as error:
        raise SiteFolderError(f"cannot write into '{parent}': {error.strerror or error}") from None
    previous = None
    try:
        mask = os.umask(0)
        os.umask(mask)
        os.chmod(staging, 0o777 & ~mask)
        for name, data in files.items():
            with open(os.path.join(staging, name), "wb") as file:
                file.write(data)
            os.chmod(os.path.join(staging, name), 0o666 & ~mask)
        if os.path.isdir(target):
            previous = staging + ".previous"
            os.rename(target, previous)
        os.rename(staging, target)
    except BaseException as error:
        if previous is not None and not os.path.exists(target):
            os.rename(previous, target)
            previous = None
        shutil.rmtree(staging, ignore_errors=True)
        if isinstance(error, OSError):
            raise SiteFolderError(f"cannot write '{folder}': {error.strerror or error}") from None
        raise
    if previous is not None:
        shutil.rmtree(previous, ignore_errors=True)

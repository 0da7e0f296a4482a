"""Helpers for the command-line tests: `kiv` run as a real process (`python -m kiv`, or the
installed script), with a plain environment (no colour variables, no signing key)."""

import os
import subprocess
import sys
from pathlib import Path

REPOSITORY = Path(__file__).resolve().parents[1]
KIV_SCRIPT = Path(sys.executable).with_name("kiv")
MODULE = [sys.executable, "-m", "kiv"]


def clean_environment(**changes):
    env = {key: value for key, value in os.environ.items()
           if key not in ("NO_COLOR", "FORCE_COLOR", "KIV_SIGNING_KEY", "KIV_DEBUG")}
    env["SOURCE_DATE_EPOCH"] = "0"
    env.update(changes)
    return env


def kiv(*args, input=None, cwd=None, env=None, command=None, timeout=120):
    """Runs `kiv ARGS` and returns the finished process (stdout and stderr as text);
    `input` (str or bytes) is its standard input."""
    text = not isinstance(input, bytes)
    return subprocess.run([*(command or MODULE), *map(str, args)], input=input, capture_output=True, text=text,
                          cwd=cwd, env=env or clean_environment(), timeout=timeout)


def write(path, text):
    path = Path(path)
    path.parent.mkdir(parents=True, exist_ok=True)
    if isinstance(text, bytes):
        path.write_bytes(text)
    else:
        path.write_text(text, encoding="utf-8")
    return path


def snapshot(folder):
    """Every file below `folder` with its bytes, mode and inode: what a run must not touch."""
    result = {}
    for path in sorted(Path(folder).rglob("*")):
        if path.is_file() and not path.is_symlink():
            info = path.stat()
            result[str(path.relative_to(folder))] = (path.read_bytes(), info.st_mode, info.st_ino)
    return result


def assert_no_traceback(process):
    assert "Traceback" not in process.stderr and "Traceback" not in process.stdout, process.stderr

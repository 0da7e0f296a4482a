"""Every code example of the documentation site (docs/**/*.md) runs.

Each page runs in a fresh folder, its fenced blocks in page order:

- a block with a title (```kiv title="shop.kiv"```, any language) is a file: it is written
  there under that name, for the blocks after it;
- ```python blocks run in one namespace per page, in that folder;
- ```console blocks are terminal sessions: each `$ command` line runs in bash (`kiv` is the
  command line of this checkout, SOURCE_DATE_EPOCH=0, NO_COLOR=1) and the lines up to the
  next `$` are its expected output (standard output and error); the command must not fail
  with a usage or input error (exit status 2 or more);
- ```sh and ```bash blocks are synopses: their `kiv ...` lines run like console commands
  without expected output, except lines with a placeholder in capitals (`kiv COMMAND
  --help`) or another program;
- ```kiv blocks without a title must parse into a graph;
- on a page whose front matter names a `schema:`, ```json blocks must validate against it
  (and the module must read them where it reads that format);
- a block that only includes a file (`--8<-- "name"`) is not run: the file is tested
  on its own;
- a block right after the line `<!-- docs-test: skip ... -->` is not run (say why after
  "skip").

The folder holds `models/logistics.kiv` (the example model) and `schemas/` (the JSON
Schemas, as the package holds them) before the first block.
"""

from __future__ import annotations

import json
import os
import re
import shutil
import subprocess
import sys
import tomllib
from pathlib import Path

import pytest

import kiv_dsl

ROOT = Path(__file__).resolve().parents[1]
DOCS = ROOT / "docs"
SKIP = re.compile(r"^<!--\s*docs-test:\s*skip\b.*-->\s*$")
FENCE = re.compile(r"^(?P<indent> *)(?P<fence>```+)(?P<info>[^`\n]*)$")
PLACEHOLDER = re.compile(r"\b[A-Z][A-Z_]{2,}\b")


def pages() -> list[Path]:
    return sorted(path for path in DOCS.rglob("*.md") if not {"_scripts", "hooks"} & set(path.parts))


def front_matter(text: str) -> dict[str, str]:
    if not text.startswith("---\n"):
        return {}
    head = text[4:text.index("\n---", 4)]
    return dict(line.split(":", 1) for line in head.splitlines() if ":" in line)


def blocks(text: str):
    """(language, title, body, skipped) of each fenced block, in page order."""
    lines = text.splitlines()
    index = 0
    while index < len(lines):
        match = FENCE.match(lines[index])
        if not match or not match["info"].strip():
            index += 1
            continue
        info = match["info"].strip()
        language = info.split()[0].strip("{}.")
        title = re.search(r'title="([^"]+)"', info)
        skipped = index > 0 and bool(SKIP.match(lines[index - 1].strip()))
        indent = len(match["indent"])
        body = []
        index += 1
        while index < len(lines) and lines[index].strip() != match["fence"]:
            body.append(lines[index][indent:])
            index += 1
        index += 1
        yield language, title[1] if title else None, "\n".join(body) + "\n", skipped


@pytest.fixture(scope="module")
def kiv_bin(tmp_path_factory) -> Path:
    """A folder with a `kiv` that runs this checkout's command line."""
    folder = tmp_path_factory.mktemp("bin")
    script = folder / "kiv"
    script.write_text(f'#!/bin/sh\nexec "{sys.executable}" -m kiv "$@"\n', encoding="utf-8")
    script.chmod(0o755)
    return folder


def shell(command: str, cwd: Path, kiv_bin: Path) -> subprocess.CompletedProcess:
    env = {key: value for key, value in os.environ.items()
           if key not in ("FORCE_COLOR", "KIV_SIGNING_KEY", "KIV_DEBUG")}
    env.update(PATH=f"{kiv_bin}{os.pathsep}{env.get('PATH', '')}", SOURCE_DATE_EPOCH="0", NO_COLOR="1",
               COLUMNS="100")
    return subprocess.run(["bash", "-c", command], cwd=cwd, env=env, capture_output=True, text=True,
                          timeout=120)


def console(body: str, cwd: Path, kiv_bin: Path, where: str) -> None:
    sessions: list[tuple[str, list[str]]] = []
    for line in body.splitlines():
        if line.startswith("$ "):
            sessions.append((line[2:], []))
        elif sessions:
            sessions[-1][1].append(line)
    assert sessions, f"{where}: a console block without a `$` command"
    for command, expected in sessions:
        done = shell(command, cwd, kiv_bin)
        assert done.returncode < 2, f"{where}: `{command}` exited {done.returncode}: {done.stderr}"
        got = [line.rstrip() for line in (done.stdout + done.stderr).splitlines()]
        assert got == [line.rstrip() for line in expected], f"{where}: `{command}` printed:\n" + "\n".join(got)


def synopsis(body: str, cwd: Path, kiv_bin: Path, where: str) -> None:
    for line in body.splitlines():
        command = line.split(" #", 1)[0].strip()
        if not command.startswith("kiv ") or PLACEHOLDER.search(command) or "<" in command:
            continue
        done = shell(command, cwd, kiv_bin)
        assert done.returncode < 2, f"{where}: `{command}` exited {done.returncode}: {done.stderr}"


def check_json(body: str, schema: str, where: str) -> None:
    from test_schemas import ORACLES, READ, problems

    document = json.loads(body)
    found = problems(schema, document)
    assert not found, f"{where}: {found}"
    if schema in ORACLES:
        assert ORACLES[schema](body) == READ, f"{where}: the module does not read this {schema} example"


@pytest.mark.parametrize("page", pages(), ids=lambda path: str(path.relative_to(DOCS)))
def test_examples_of_the_page_run(page, tmp_path, kiv_bin, monkeypatch, capsys):
    text = page.read_text(encoding="utf-8")
    schema = front_matter(text).get("schema", "").strip()
    (tmp_path / "models").mkdir()
    shutil.copy(ROOT / "examples" / "logistics.kiv", tmp_path / "models" / "logistics.kiv")
    shutil.copytree(ROOT / "src" / "kiv_dsl" / "schemas", tmp_path / "schemas")
    monkeypatch.chdir(tmp_path)
    monkeypatch.setenv("SOURCE_DATE_EPOCH", "0")
    namespace: dict = {"__name__": "__docs__"}
    ran = 0
    for number, (language, title, body, skipped) in enumerate(blocks(text), 1):
        where = f"{page.relative_to(DOCS)}, block {number}"
        if skipped or body.lstrip().startswith("--8<--"):
            continue
        ran += 1
        if title:
            target = tmp_path / title
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_text(body, encoding="utf-8")
            if language == "kiv":
                kiv_dsl.Graph.parse_to_ast_json(body)
            elif language == "toml":
                tomllib.loads(body)
            elif language == "json":
                json.loads(body)
        elif language == "python":
            exec(compile(body, where, "exec"), namespace)  # noqa: S102 - the page's own example
        elif language == "console":
            console(body, tmp_path, kiv_bin, where)
        elif language in ("sh", "bash"):
            synopsis(body, tmp_path, kiv_bin, where)
        elif language == "kiv":
            kiv_dsl.Graph.parse(body)
        elif language == "json" and schema:
            check_json(body, schema, where)
        else:
            ran -= 1
    capsys.readouterr()


def test_the_markers_are_used_as_documented():
    """A skip marker must sit right before a block, or it silently skips nothing."""
    for page in pages():
        lines = page.read_text(encoding="utf-8").splitlines()
        for number, line in enumerate(lines):
            if SKIP.match(line.strip()):
                following = lines[number + 1] if number + 1 < len(lines) else ""
                assert FENCE.match(following), f"{page.relative_to(DOCS)}:{number + 1}: skip marker before no block"

"""One workspace of model files as the server keeps it: the texts (the editor's for open
documents, the disk's for the rest), the last build of them (a kiv_dsl Workspace and the
index of its declarations), and the builds themselves.

Edits are coalesced: a build starts once no edit has come for DEBOUNCE_SECONDS, and a
build whose texts were overtaken by newer edits before it finished publishes nothing;
the next build starts from it (the module re-parses only the files that changed). Builds
run one at a time on the server's worker thread, so the event loop stays free to read
messages whenever the module lets go of the interpreter."""

from __future__ import annotations

import asyncio
import logging
import os
import time
from collections.abc import Callable
from concurrent.futures import Executor
from typing import Any

from lsprotocol import types

from kiv_dsl import Workspace

from kiv.lsp.diagnostics import convert
from kiv.lsp.index import FileIndex, Names
from kiv.lsp.text import LineIndex, clean_text

logger = logging.getLogger(__name__)

MODEL_SUFFIX = ".kiv"
REGISTRY_NAME = ".kiv-registry.toml"
DEBOUNCE_SECONDS = 0.05
# A folder with more model files than this is not a project someone edits as one; the
# rest are left out (and the log says so) rather than stalling the editor.
MAX_FILES = 20_000
# How long a request waits for a build before it answers from what it has.
SETTLE_TIMEOUT = 10.0


def find_models(root: str, skip: frozenset[str] = frozenset()) -> tuple[list[str], bool]:
    """The *.kiv files below `root` (folders starting with "." skipped, and the folders in
    `skip`, which are projects of their own), each real folder entered once; and whether
    the walk stopped at MAX_FILES."""
    found: list[str] = []
    seen: set[tuple[int, int]] = set()
    pending = [root]
    while pending:
        folder = pending.pop()
        try:
            info = os.stat(folder)
            if (info.st_dev, info.st_ino) in seen:
                continue
            seen.add((info.st_dev, info.st_ino))
            entries = list(os.scandir(folder))
        except OSError:
            continue
        for entry in entries:
            try:
                is_folder = entry.is_dir()
            except OSError:
                is_folder = False
            if is_folder:
                if not entry.name.startswith(".") and os.path.normpath(entry.path) not in skip:
                    pending.append(entry.path)
            elif entry.name.endswith(MODEL_SUFFIX):
                found.append(os.path.normpath(entry.path))
                if len(found) >= MAX_FILES:
                    return sorted(found), True
    return sorted(found), False


def read_text(path: str) -> str | None:
    """A file's text for placing things in it (bytes that are not UTF-8 replaced)."""
    try:
        with open(path, "rb") as file:
            data = file.read()
    except OSError:
        return None
    return clean_text(data.decode("utf-8", "replace"))


class Snapshot:
    """One build: the module's workspace and the index of its declarations."""

    def __init__(self, workspace: Workspace, files: dict[str, FileIndex], generation: int):
        self.workspace = workspace
        self.files = files
        self.generation = generation
        self.names = Names(files.values())
        self._policies: dict[tuple[str, str], dict[str, Any]] | None = None
        self._outcomes: dict[tuple[str, str], dict[str, Any] | None] = {}
        self._references: list[dict[str, Any]] | None = None

    @property
    def graph(self):
        """The model's graph, or None while the workspace has errors."""
        workspace = self.workspace
        return workspace.graph if workspace.ok else None

    def policy(self, namespace: str, name: str) -> dict[str, Any] | None:
        graph = self.graph
        if graph is None:
            return None
        if self._policies is None:
            self._policies = {(record["namespace"], record["name"]): record for record in graph.policies()}
        return self._policies.get((namespace, name))

    def outcome(self, namespace: str, name: str) -> dict[str, Any] | None:
        """The policy's evaluation on the model now: {result, error}, or None without a model."""
        key = (namespace, name)
        if key not in self._outcomes:
            graph = self.graph
            found = None
            if graph is not None:
                found = next((outcome for outcome in graph.evaluate_policies(name)
                              if outcome["namespace"] == namespace), None)
            self._outcomes[key] = found
        return self._outcomes[key]

    def references(self) -> list[dict[str, Any]]:
        if self._references is None:
            self._references = self.workspace.references()
        return self._references


class Project:
    """The files of one root folder (or one document that is not a file), built together."""

    def __init__(self, *, root: str | None, executor: Executor, encoding: str,
                 publish: Callable[[str, list[types.Diagnostic], int | None], None],
                 skip: frozenset[str] = frozenset(), loose_path: str | None = None):
        self.root = root
        self.loose_path = loose_path  # the key of the only document of a project without a folder
        self.executor = executor
        self.encoding = encoding
        self.publish = publish
        self.skip = skip
        self.texts: dict[str, str] = {}  # every file's current text
        self.open: dict[str, int | None] = {}  # open documents' paths and versions
        self.snapshot: Snapshot | None = None
        self._workspace: Workspace | None = None  # the last build, indexed or not
        self._pending: set[str] = set()
        self._reload = True
        self._last_edit = 0.0
        self._runner: asyncio.Task[None] | None = None
        self._settled = asyncio.Event()
        self._indexed = asyncio.Event()
        self._published: dict[str, tuple[Any, ...]] = {}
        self._generation = 0
        self.truncated = False

    # What the server tells the project.

    def contains(self, path: str) -> bool:
        if self.root is None:
            return path == self.loose_path
        return path in self.texts or path.startswith(self.root.rstrip(os.sep) + os.sep)

    def edit(self, path: str, text: str, version: int | None) -> None:
        """An open document's new text."""
        self.open[path] = version
        if self.texts.get(path) != text or path not in self.texts:
            self.texts[path] = text
            self._pending.add(path)
        self._schedule()

    def saved(self, path: str, text: str, version: int | None) -> None:
        """The editor saved `path`: its diagnostics are published again (after a build if
        the text is not the one built)."""
        if self.texts.get(path) != text or self._pending or self._reload:
            self.edit(path, text, version)
            return
        snapshot = self.snapshot
        if snapshot is None:
            return
        file = snapshot.files.get(path)
        lines = file.lines if file is not None and file.text == text else LineIndex(text, self.encoding)
        self.publish(path, [convert(d, lines) for d in snapshot.workspace.diagnostics if d.path == path], version)

    def close(self, path: str) -> None:
        """The editor closed `path`: the disk's text (or none) counts again."""
        self.open.pop(path, None)
        text = read_text(path) if self.root is not None and path.endswith(MODEL_SUFFIX) else None
        if text is None:
            self.texts.pop(path, None)
        else:
            self.texts[path] = text
        self._pending.add(path)
        self._schedule()

    def files_changed(self, paths: list[str]) -> None:
        """Files changed on disk. Open ones keep the editor's text; a registry change
        rebinds every namespace, so the project loads again."""
        for path in paths:
            if os.path.basename(path) == REGISTRY_NAME:
                self._reload = True
            elif path in self.open:
                continue
            elif path.endswith(MODEL_SUFFIX) and not self._skipped(path):
                text = read_text(path)
                if text is None:
                    self.texts.pop(path, None)
                else:
                    self.texts[path] = text
                self._pending.add(path)
        self._schedule()

    def reload(self) -> None:
        self._reload = True
        self._schedule()

    def _skipped(self, path: str) -> bool:
        return any(path.startswith(folder + os.sep) for folder in self.skip) or \
            any(part.startswith(".") for part in os.path.relpath(path, self.root or "/").split(os.sep)[:-1])

    # Waiting for builds.

    async def settled(self) -> Snapshot | None:
        """The snapshot of the current texts, once built (or the last one, after a while)."""
        try:
            await asyncio.wait_for(self._settled.wait(), SETTLE_TIMEOUT)
        except asyncio.TimeoutError:
            pass
        return self.snapshot

    async def indexed(self) -> Snapshot | None:
        """The snapshot of the last finished build, once indexed; it does not wait for edits
        still to be built, except on the first build."""
        if self.snapshot is None:
            return await self.settled()
        try:
            await asyncio.wait_for(self._indexed.wait(), SETTLE_TIMEOUT)
        except asyncio.TimeoutError:
            pass
        return self.snapshot

    # Building.

    def _schedule(self) -> None:
        self._last_edit = time.monotonic()
        self._settled.clear()
        if self._runner is None or self._runner.done():
            self._runner = asyncio.get_running_loop().create_task(self._run())

    async def _run(self) -> None:
        loop = asyncio.get_running_loop()
        try:
            while True:
                quiet = time.monotonic() - self._last_edit
                if quiet < DEBOUNCE_SECONDS:
                    await asyncio.sleep(DEBOUNCE_SECONDS - quiet)
                    continue
                if not self._pending and not self._reload:
                    break
                reload, self._reload = self._reload, False
                changed, self._pending = self._pending, set()
                texts = dict(self.texts)
                try:
                    workspace, disk = await loop.run_in_executor(self.executor, self._build, reload, changed, texts)
                except Exception:  # noqa: BLE001 - a failed build must not end the server
                    logger.exception("building %s failed", self.root or self.loose_path)
                    continue
                if disk is not None:
                    texts = self._take_disk_texts(disk)
                    changed = set(texts)
                if self._pending or self._reload:
                    continue  # overtaken: build again from here before saying anything
                self._generation += 1
                previous = self.snapshot
                self._indexed.clear()
                try:
                    messages = await loop.run_in_executor(
                        self.executor, self._diagnostics, workspace, texts, changed, reload, previous)
                    for path, items, version in messages:
                        self.publish(path, items, version)
                    self.snapshot = await loop.run_in_executor(
                        self.executor, self._index, workspace, texts, changed, reload, previous, self._generation)
                except Exception:  # noqa: BLE001
                    logger.exception("indexing %s failed", self.root or self.loose_path)
                finally:
                    self._indexed.set()
        finally:
            if not self._pending and not self._reload:
                self._settled.set()
            self._indexed.set()

    def _build(self, reload: bool, changed: set[str], texts: dict[str, str]) \
            -> tuple[Workspace, dict[str, str] | None]:
        """The new workspace, and on a (re)load the texts of the files read from disk (on
        the worker thread)."""
        if reload or self._workspace is None:
            workspace, disk = self._load(texts)
        else:
            workspace = self._workspace.with_sources({path: texts.get(path) for path in changed})
            disk = None
        self._workspace = workspace
        return workspace, disk

    def _load(self, texts: dict[str, str]) -> tuple[Workspace, dict[str, str]]:
        opened = {path: texts[path] for path in self.open if path in texts}
        if self.root is None:
            return Workspace.from_sources(opened), {}
        files, self.truncated = find_models(self.root, self.skip)
        if self.truncated:
            logger.warning("%s has more than %d model files; only the first are checked", self.root, MAX_FILES)
        disk = {path: text for path in files if path not in opened and (text := read_text(path)) is not None}
        workspace = Workspace.load(files) if files else Workspace.from_sources({}, root=self.root)
        if opened:
            workspace = workspace.with_sources(opened)
        return workspace, disk

    def _take_disk_texts(self, disk: dict[str, str]) -> dict[str, str]:
        """After a load: the disk's texts for the files that are not open, the editor's for
        the rest."""
        self.texts = {**disk, **{path: text for path, text in self.texts.items() if path in self.open}}
        return dict(self.texts)

    def _diagnostics(self, workspace: Workspace, texts: dict[str, str], changed: set[str], reload: bool,
                     previous: Snapshot | None) -> list[tuple[str, list[types.Diagnostic], int | None]]:
        """What to publish: the diagnostics of every file whose diagnostics or text changed,
        and an empty list for files that had some and now have none."""
        grouped: dict[str, list[Any]] = {}
        for diagnostic in workspace.diagnostics:
            grouped.setdefault(diagnostic.path, []).append(diagnostic)
        messages = []
        opened = {path for path in self.open if path in changed}
        for path in sorted(set(grouped) | set(self._published) | opened):
            found = grouped.get(path, [])
            key = tuple((d.line, d.column, d.end_line, d.end_column, d.severity, d.code, d.message) for d in found)
            if self._published.get(path) == key and path not in changed and not reload:
                continue
            if not found and path not in self._published and path not in opened:
                continue
            lines = self._lines(path, texts, previous)
            messages.append((path, [convert(d, lines) for d in found], self.open.get(path)))
            if found:
                self._published[path] = key
            else:
                self._published.pop(path, None)
        return messages

    def _lines(self, path: str, texts: dict[str, str], previous: Snapshot | None) -> LineIndex | None:
        text = texts.get(path)
        if previous is not None and path in previous.files and previous.files[path].text == text:
            return previous.files[path].lines
        if text is None:
            text = read_text(path)
        return LineIndex(text, self.encoding) if text is not None else None

    def _index(self, workspace: Workspace, texts: dict[str, str], changed: set[str], reload: bool,
               previous: Snapshot | None, generation: int) -> Snapshot:
        """The index of the new build (on the worker thread): files whose text did not
        change keep theirs. A file that does not parse now keeps the declarations it last
        had, so that its names stay known while it is being typed."""
        failed = {d.path for d in workspace.diagnostics if d.severity == "error"}
        files: dict[str, FileIndex] = {}
        for path in workspace.files:
            kept = previous.files.get(path) if previous is not None else None
            text = texts.get(path)
            if text is None:
                text = read_text(path) or ""
            if kept is not None and not reload and (path not in changed or kept.text == text):
                files[path] = kept
                continue
            symbols = workspace.symbols(path)
            if not symbols and kept is not None and kept.symbols and path in failed and text.strip():
                files[path] = kept
            else:
                files[path] = FileIndex(path, text, symbols, self.encoding)
        return Snapshot(workspace, files, generation)

    def forget(self) -> list[str]:
        """The paths this project published diagnostics for (to clear them when it goes)."""
        paths = list(self._published)
        self._published.clear()
        if self._runner is not None:
            self._runner.cancel()
        return paths

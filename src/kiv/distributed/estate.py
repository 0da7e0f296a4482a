"""Estate check: many workspaces, one per folder, each loaded and checked on a worker, and
their diagnostics gathered.

Workers read the folders themselves, so on a cluster of several machines every worker
must see them at the same paths (a shared file system). Folders travel as absolute paths;
the diagnostics come back with the paths in the form the caller gave them.
"""

from __future__ import annotations

import os
from dataclasses import dataclass, field
from typing import Any

from kiv_dsl import Diagnostic, Workspace


@dataclass
class EstateResult:
    # One entry per folder, in the order given: the folder, its number of files, its
    # diagnostics.
    workspaces: list[tuple[str, int, list]] = field(default_factory=list)

    @property
    def files(self) -> int:
        return sum(files for _, files, _ in self.workspaces)

    @property
    def diagnostics(self) -> list:
        return [d for _, _, found in self.workspaces for d in found]


def check_folder(folder: str, registry: str | None = None, pack_json: str | None = None,
                 pack_options: str | None = None) -> tuple[str, int, list]:
    """The number of files of the workspace at `folder` and its diagnostics (with those of
    the pack's vocabulary, when a pack is given)."""
    workspace = Workspace.load(folder, registry=registry)
    diagnostics = list(workspace.diagnostics)
    if pack_json is not None:
        diagnostics += workspace.check_vocabulary(pack_json, pack_options)
    return folder, len(workspace.files), diagnostics


def _as_given(diagnostic: Any, absolute: str, given: str) -> Any:
    if diagnostic.path != absolute and not diagnostic.path.startswith(absolute + os.sep):
        return diagnostic
    path = (given.rstrip(os.sep) or os.sep) + diagnostic.path[len(absolute):]
    return Diagnostic(path, diagnostic.line, diagnostic.column, diagnostic.end_line, diagnostic.end_column,
                      diagnostic.severity, diagnostic.code, diagnostic.message)


def check_estate(folders: list[str], client: Any = None, registry: str | None = None, pack_json: str | None = None,
                 pack_options: str | None = None) -> EstateResult:
    """Checks each folder as a workspace of its own, on the cluster of `client` (or here)."""
    absolute = [os.path.abspath(folder) for folder in folders]
    registry = os.path.abspath(registry) if registry else None
    if client is None:
        results = [check_folder(folder, registry, pack_json, pack_options) for folder in absolute]
    else:
        futures = client.map(check_folder, absolute, registry=registry, pack_json=pack_json,
                             pack_options=pack_options, pure=False)
        results = client.gather(futures)
    return EstateResult([(given, files, [_as_given(d, path, given) for d in found])
                         for given, (path, files, found) in zip(folders, results, strict=True)])

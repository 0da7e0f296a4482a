"""Drawing through Graphviz's `dot`, within bounds: a diagram larger than RENDER_LIMIT
nodes and edges is refused before `dot` starts, and a layout that takes longer than its
time limit is stopped. Graphviz's layered layout is superlinear in the size of a graph
whose edges cross many clusters (400 entities with 800 flows between 10 namespaces take
minutes), so both bounds are needed to never hang; the messages point to --namespace and
--focus, which draw a part of the model."""

from __future__ import annotations

import shutil
import subprocess

from kiv.diagram.model import Diagram

RENDERED_FORMATS = ("svg", "png", "pdf")
RENDER_LIMIT = 2000  # nodes and edges together
RENDER_TIMEOUT = 60.0  # seconds
SUGGESTION = "draw a part of the model with --namespace NS or --focus ENTITY [--depth N]"


class RenderError(Exception):
    """Graphviz is missing, failed, or took too long; the text says which and what to do."""


def check_size(diagram: Diagram, limit: int = RENDER_LIMIT) -> None:
    if diagram.size > limit:
        raise RenderError(f"the diagram has {len(diagram.nodes):,} nodes and {len(diagram.edges):,} edges, more "
                          f"than the {limit:,} kiv lays out through Graphviz: {SUGGESTION}, or write .dot or "
                          ".mmd text, which is not bounded")


def find_dot() -> str:
    path = shutil.which("dot")
    if path is None:
        raise RenderError("Graphviz's `dot` program was not found on PATH: install Graphviz (Debian and Ubuntu: "
                          "apt-get install graphviz), or write .dot or .mmd text instead")
    return path


def render(dot_text: str, output_format: str, timeout: float = RENDER_TIMEOUT) -> bytes:
    """`dot_text` drawn as `output_format` ("svg", "png" or "pdf")."""
    if output_format not in RENDERED_FORMATS:
        raise ValueError(f"not a format Graphviz draws here: {output_format}")
    command = [find_dot(), f"-T{output_format}"]
    try:
        process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    except OSError as error:
        raise RenderError(f"cannot run Graphviz's dot: {error.strerror or error}") from None
    try:
        data, errors = process.communicate(dot_text.encode("utf-8"), timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        raise RenderError(f"Graphviz did not finish the layout within {timeout:g} s; {SUGGESTION}, or allow more "
                          "time with --timeout") from None
    except BaseException:  # Ctrl-C: no layout left running behind us
        process.kill()
        process.wait()
        raise
    if process.returncode != 0 or not data:
        message = errors.decode("utf-8", "replace").strip().splitlines()
        raise RenderError(f"Graphviz failed: {message[-1] if message else f'exit status {process.returncode}'}")
    return data

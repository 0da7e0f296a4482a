"""The diagrams of the site, drawn by Graphviz within bounds so that the site of a large
model is still written in a minute: the overview draws the whole model when it is small
and the namespaces with the flows between them otherwise; each namespace page draws its
entities (with the far ends of flows that leave it, when that stays small enough). A
diagram above SITE_DIAGRAM_LIMIT nodes and edges, or one Graphviz does not finish in
DIAGRAM_TIMEOUT seconds, or any left when DIAGRAMS_BUDGET seconds have passed, is replaced
by a note saying how to draw a part of it. Diagrams are drawn in parallel."""

from __future__ import annotations

import os
import re
import time
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field

from kiv.diagram import Diagram, RenderError, render, to_dot
from kiv.diagram.render import find_dot
from kiv.site.html import attribute, text

OVERVIEW_LIMIT = 300  # nodes and edges of a whole-model diagram on the overview
SITE_DIAGRAM_LIMIT = 800  # nodes and edges of any diagram of the site
DIAGRAM_TIMEOUT = 20.0  # seconds for one layout
DIAGRAMS_BUDGET = 45.0  # seconds for all of them


@dataclass
class Request:
    """A diagram wanted for a page: the candidates in order of preference (the first one
    drawn in time is used), and what to say when none is."""
    page: str
    title: str
    candidates: list[Diagram]
    too_large: str  # HTML


@dataclass
class Drawing:
    svg: str | None = None  # inline SVG markup
    raw: bytes | None = None  # the SVG file as Graphviz wrote it
    note: str | None = None  # HTML, when there is no drawing
    diagram: Diagram | None = None
    seconds: float = 0.0


@dataclass
class Report:
    drawn: int = 0
    skipped: list[str] = field(default_factory=list)
    missing_graphviz: bool = False


_COMMENT = re.compile(r"<!--.*?-->", re.DOTALL)


def inline(svg: bytes, label: str) -> str:
    """Graphviz's SVG document as an element for a page: no XML declaration, doctype or
    comments, and a label for assistive technology."""
    markup = svg.decode("utf-8", "replace")
    markup = _COMMENT.sub("", markup[markup.find("<svg"):])
    return markup.replace("<svg ", f'<svg role="img" aria-label={attribute(label)} ', 1).strip()


def _draw(request: Request, deadline: float) -> Drawing:
    started = time.monotonic()
    fitting = [d for d in request.candidates if d.size <= SITE_DIAGRAM_LIMIT]
    if not fitting:
        return Drawing(note=request.too_large)
    for diagram in fitting:
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            break
        try:
            raw = render(to_dot(diagram, background="transparent"), "svg", min(DIAGRAM_TIMEOUT, remaining))
        except RenderError:
            continue  # took too long: a smaller candidate may still fit
        return Drawing(inline(raw, request.title), raw, diagram=diagram, seconds=time.monotonic() - started)
    return Drawing(note=request.too_large + " Graphviz did not finish its layout in time.")


def draw_all(requests: list[Request], workers: int | None = None) -> tuple[dict[str, Drawing], Report]:
    report = Report()
    try:
        find_dot()
    except RenderError:
        report.missing_graphviz = True
        note = ("Diagrams are drawn by Graphviz, whose <code>dot</code> program was not found; install Graphviz "
                "and write the site again to see them.")
        return {request.page: Drawing(note=note) for request in requests}, report
    deadline = time.monotonic() + DIAGRAMS_BUDGET
    pool = ThreadPoolExecutor(max_workers=workers or min(4, os.cpu_count() or 1))
    try:
        futures = {request.page: pool.submit(_draw, request, deadline) for request in requests}
        drawings = {page: future.result() for page, future in futures.items()}
    finally:
        # On Ctrl-C no further layout starts; those running end within their time limit.
        pool.shutdown(wait=True, cancel_futures=True)
    for page, drawing in drawings.items():
        if drawing.svg is None:
            report.skipped.append(page)
        else:
            report.drawn += 1
    return drawings, report


def figure(drawing: Drawing, svg_file: str | None) -> str:
    """The diagram's place on a page: the drawing with a link to it on its own, or the note."""
    if drawing.svg is None:
        return f'<p class="note">{drawing.note}</p>'
    on_its_own = f'<p class="diagram-links"><a href={attribute(svg_file)}>Open the diagram on its own</a>' \
                 f' · {len(drawing.diagram.nodes):,} nodes, {len(drawing.diagram.edges):,} edges</p>' \
        if svg_file and drawing.diagram is not None else ""
    return f'<figure class="diagram">{drawing.svg}</figure>\n{on_its_own}'


def too_large_note(what: str, command: str) -> str:
    return (f"{text(what)} is too large to draw here; the tables below list all of it. Draw a part of it with "
            f"<code>{text(command)}</code>.")

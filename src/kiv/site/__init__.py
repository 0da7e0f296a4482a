"""A static documentation site of a model: an overview with the model's diagram and counts,
a page per namespace with its diagram and tables, a page per source file, a style sheet
with light and dark schemes and print rules, and a search script. Self-contained: it
works from file:// and loads nothing from the network."""

from __future__ import annotations

import time
from dataclasses import dataclass, field
from typing import Any

from kiv.site.assets import SEARCH, STYLE
from kiv.site.diagrams import Report, draw_all
from kiv.site.facts import ModelFacts
from kiv.site.pages import Pages
from kiv.site.write import SiteFolderError, write_site

__all__ = ["SiteFolderError", "SiteReport", "build_site"]


@dataclass
class SiteReport:
    pages: int = 0
    diagrams: Report = field(default_factory=Report)
    seconds: dict[str, float] = field(default_factory=dict)


def build_site(workspace: Any, folder: str, title: str, command: str = ".") -> SiteReport:
    """Writes the site of `workspace` (loaded, without errors) into `folder`. `command` is
    how the notes on undrawn diagrams name the model's paths."""
    report = SiteReport()
    started = time.monotonic()
    facts = ModelFacts(workspace)
    pages = Pages(facts, title)
    report.seconds["facts"] = time.monotonic() - started

    started = time.monotonic()
    drawings, report.diagrams = draw_all(pages.diagram_requests(command))
    report.seconds["diagrams"] = time.monotonic() - started

    started = time.monotonic()
    files: dict[str, bytes] = {}
    for name, namespace in facts.namespaces.items():
        page_name = pages.namespace_pages[name]
        pages.namespace(namespace, drawings.get(page_name))
    pages.overview(drawings.get("index.html"))
    for path in pages.source_pages:
        pages.source(path)
    for page_name, drawing in drawings.items():
        if drawing.raw is not None:
            files[page_name[:-len(".html")] + ".svg"] = drawing.raw
    files.update({name: html.encode("utf-8") for name, html in pages.pages.items()})
    files["style.css"] = STYLE.encode("utf-8")
    files["search.js"] = SEARCH.encode("utf-8")
    files["search-index.js"] = pages.search_index().encode("utf-8")
    report.seconds["pages"] = time.monotonic() - started

    started = time.monotonic()
    write_site(folder, files)
    report.seconds["write"] = time.monotonic() - started
    report.pages = sum(1 for name in files if name.endswith(".html"))
    return report

"""`kiv docs`: a static documentation site of the model."""

from __future__ import annotations

import os
import shlex

import click

from kiv import output
from kiv.commands.diagram import report_model_errors
from kiv.errors import CLEAN, FINDINGS, InputError
from kiv.sources import STDIN, load_workspace


def default_title(paths: tuple[str, ...]) -> str:
    """The name of the one folder or file documented, else "Model"."""
    on_disk = [path for path in paths if path != STDIN] or ([] if paths else ["."])
    if len(on_disk) != 1:
        return "Model"
    name = os.path.basename(os.path.abspath(on_disk[0]))
    return os.path.splitext(name)[0] if name.endswith(".kiv") else name or "Model"


@click.command(short_help="Write a static HTML documentation site of the model.")
@click.argument("paths", nargs=-1, type=click.Path(exists=True, allow_dash=True))
@click.option("-o", "--output", "output_dir", required=True, type=click.Path(file_okay=False),
              help="The folder to write; replaced as a whole, and only if empty or written by kiv docs.")
@click.option("--title", help="The site's title (default: the name of the folder or file documented).")
@click.option("--registry", type=click.Path(exists=True, dir_okay=False),
              help="Namespace registry to use instead of the discovered one.")
@click.option("--stdin-filename", default="<stdin>", show_default=True,
              help="The name diagnostics give to a model read from standard input.")
def docs(paths, output_dir, title, registry, stdin_filename):
    """Write the documentation site of the model of PATHS (files and folders; "-" reads
    standard input) into a folder: an overview with the model's diagram and counts, a page
    per namespace with its diagram and tables of everything declared there, policies with
    their evaluation against the model, metrics against their thresholds and targets, and
    every source file with its lines, which every name links to.

    The site is static and self-contained: open index.html from the folder, no server or
    network needed. Diagrams are drawn by Graphviz (without it the pages say so); a
    namespace too large to draw legibly gets a note instead. The folder is replaced as a
    whole, so a failed run leaves the previous site as it was. Nothing is written when the
    model has errors (they are printed as `kiv check` prints them; exit status 1).

    \b
    Examples:
      kiv docs examples/ -o site/
      kiv docs models/ -o public/ --title "Logistics model"
    """
    workspace = load_workspace(paths, registry, stdin_filename)
    if not workspace.ok:
        report_model_errors(workspace)
        return FINDINGS
    from kiv.site import SiteFolderError, build_site

    command = " ".join(shlex.quote(path) for path in paths) or "."
    try:
        with output.status(f"Writing the site of {len(workspace.files)} files"):
            report = build_site(workspace, output_dir, title or default_title(paths), command)
    except SiteFolderError as error:
        raise InputError(str(error)) from None
    index = os.path.join(output_dir, "index.html")
    output.stderr().line(f"Wrote {output.plural(report.pages, 'page')} and "
                         f"{output.plural(report.diagrams.drawn, 'diagram')} to {output_dir}: open {index}")
    if report.diagrams.missing_graphviz:
        output.warn("Graphviz's `dot` program was not found on PATH: the site has no diagrams (install graphviz)")
    elif report.diagrams.skipped:
        output.warn(f"{len(report.diagrams.skipped)} diagram(s) too large or too slow to draw; their pages say "
                    "how to draw a part: " + ", ".join(report.diagrams.skipped[:5])
                    + (", ..." if len(report.diagrams.skipped) > 5 else ""))
    return CLEAN
